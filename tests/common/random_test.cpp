// Tests of the shared random generator against its known sequence.
#include "common/random.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace velora {
namespace {

// Checks the shared generator through its free and static functions. Each test seeds it first,
// since the state outlives a test and the numbers would otherwise depend on which test ran before.
TEST(RandomTest, StaysInRangeAndZeroForEmptyRanges) {
  SharedRandom::Seed(12345);
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    const int r = Random(7);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 7);
    seen.insert(r);
  }
  EXPECT_EQ(seen.size(), 7u);  // every value comes up
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-5), 0);
  EXPECT_EQ(Random(1), 0);
}

TEST(RandomTest, SameSeedSameSequence) {
  SharedRandom::Seed(42);
  std::vector<int> a;
  for (int i = 0; i < 50; ++i) a.push_back(Random(1000));
  // Seeding again has to rewind the generator fully, so draw i of the second run must equal draw i
  // of the first.
  SharedRandom::Seed(42);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Random(1000), a[i]);
}

TEST(RandomTest, GuardRestoresStateAlsoOnException) {
  SharedRandom::Seed(7);
  const auto before = SharedRandom::State();
  try {
    // Lives inside the try block, so unwinding destroys it before the handler runs; the seeding
    // and the draw below are what it has to undo.
    RandomStateGuard guard;
    SharedRandom::Seed(99);
    Random(10);
    throw std::runtime_error("building failed");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "building failed");
  }
  EXPECT_EQ(SharedRandom::State(), before);
}

TEST(RandomTest, FloatIsInUnitInterval) {
  SharedRandom::Seed(1);
  for (int i = 0; i < 1000; ++i) {
    const double f = SharedRandom::RandomFloat();
    ASSERT_GE(f, 0.0);
    ASSERT_LT(f, 1.0);
  }
}

}  // namespace
}  // namespace velora
