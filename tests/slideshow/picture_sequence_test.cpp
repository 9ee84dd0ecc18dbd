// Tests of the show's order of pictures: folder entries listed lazily (on a worker and on
// the caller's thread), the order modes over what was found, the passes, the history.
#include "slideshow/picture_sequence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "slideshow/saver_fixture.h"

namespace velora::slideshow {
namespace {

namespace fs = std::filesystem;

class PictureSequenceTest : public testing::SaverFixture,
                            public ::testing::WithParamInterface<bool> {
 protected:
  bool OnWorker() const { return GetParam(); }
  void File(const std::string& relative) {
    const fs::path p = dir_ / fs::path(relative).make_preferred();
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  std::string Path(const std::string& relative) {
    return files::PathToU8(dir_ / fs::path(relative).make_preferred());
  }
  std::string Folder(const std::string& relative) {
    return Path(relative) + context_.conventions().path_delimiter;
  }
  // The next `n` pictures' entries, each moved to.
  std::vector<std::string> Next(PictureSequence& sequence, int n) {
    std::vector<std::string> seen;
    for (int i = 0; i < n; ++i) {
      const auto picture = sequence.PeekForward();
      if (!picture) break;
      seen.push_back(picture->entry);
      sequence.MoveForward();
    }
    return seen;
  }
};

INSTANTIATE_TEST_SUITE_P(Listing, PictureSequenceTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OnAWorker" : "Inline"; });

TEST_P(PictureSequenceTest, InOrderWalksTheTreeSortedAndListsItAgainEachPass) {
  for (const char* f : {"pics/b.jpg", "pics/a.png", "pics/z/y.gif", "pics/m/n.jpg", "x.jpg"})
    File(f);
  settings().ImageSequence = 0;
  settings().PictureList = {Folder("pics"), Path("x.jpg")};
  PictureSequence sequence(context_, OnWorker());
  const std::vector<std::string> pass = {Path("pics/a.png"), Path("pics/b.jpg"),
                                         Path("pics/m/n.jpg"), Path("pics/z/y.gif"), Path("x.jpg")};
  EXPECT_EQ(Next(sequence, 5), pass);
  EXPECT_EQ(sequence.Listings(), 1);
  EXPECT_EQ(Next(sequence, 5), pass);
  EXPECT_EQ(sequence.Listings(), 2);
}

// The random modes see every picture of the tree. Intelligent random: each once per pass
// and the next pass in the same order (nothing changed in between).
TEST_P(PictureSequenceTest, IntelligentRandomIsAPermutationRepeated) {
  std::set<std::string> all;
  for (int i = 0; i < 40; ++i) {
    const std::string f = "pics/" + std::to_string(i % 4) + "/p" + std::to_string(i) + ".jpg";
    File(f);
    all.insert(Path(f));
  }
  settings().ImageSequence = 2;
  settings().PictureList = {Folder("pics")};
  PictureSequence sequence(context_, OnWorker());
  const std::vector<std::string> first = Next(sequence, 40);
  EXPECT_EQ(std::set<std::string>(first.begin(), first.end()), all);
  const std::vector<std::string> second = Next(sequence, 40);
  EXPECT_EQ(second, first);
  EXPECT_EQ(sequence.Listings(), 2);
}

TEST_P(PictureSequenceTest, ShuffleDrawsAmongAllAndNeverTheSameTwiceRunning) {
  std::set<std::string> all;
  for (int i = 0; i < 5; ++i) {
    File("pics/sub/p" + std::to_string(i) + ".jpg");
    all.insert(Path("pics/sub/p" + std::to_string(i) + ".jpg"));
  }
  settings().ImageSequence = 1;
  settings().PictureList = {Folder("pics")};
  PictureSequence sequence(context_, OnWorker());
  std::vector<std::string> seen = Next(sequence, 200);
  ASSERT_EQ(seen.size(), 200u);
  // The folder is listed again after a pass of draws counted from the end of its
  // listing, which a worker may finish after the draws above.
  for (int i = 0; i < 1000 && sequence.Listings() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const std::string& e : Next(sequence, 10)) seen.push_back(e);
  }
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << i;
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), all);
  EXPECT_GE(sequence.Listings(), 2);
}

// A list of files is the list as written, each picture's index its place in the list.
TEST_P(PictureSequenceTest, AListOfFilesIsTheListAsWritten) {
  settings().ImageSequence = 0;
  settings().PictureList = {"a.jpg", "(File) b.jpg", "c**d.jpg"};
  PictureSequence sequence(context_, OnWorker());
  EXPECT_FALSE(sequence.HasFolders());
  for (int round = 0; round < 2; ++round) {
    for (std::int32_t i = 0; i < 3; ++i) {
      const auto picture = sequence.PeekForward();
      ASSERT_TRUE(picture);
      EXPECT_EQ(picture->entry, settings().PictureList[static_cast<std::size_t>(i)]);
      EXPECT_EQ(picture->index, i);
      EXPECT_FALSE(picture->found_in_folder);
      sequence.MoveForward();
    }
  }
  EXPECT_EQ(sequence.Listings(), 0);
}

TEST_P(PictureSequenceTest, NothingToShowWithOnlyMissingOrEmptyFolders) {
  fs::create_directories(dir_ / "empty");
  settings().PictureList = {Folder("empty"), Folder("gone")};
  for (std::uint8_t mode : {0, 1, 2}) {
    settings().ImageSequence = mode;
    PictureSequence sequence(context_, OnWorker());
    EXPECT_TRUE(sequence.Empty());
    EXPECT_FALSE(sequence.PeekForward());
  }
}

// Listed on the caller's thread, in order, the first picture is had after one folder's
// listing: the sub-folders, however large, are not listed yet.
TEST(PictureSequenceLaziness, TheFirstPictureNeedsOneFolder) {
  class Fixture : public testing::SaverFixture {
   public:
    void TestBody() override {}
    using SaverFixture::context_;
    using SaverFixture::dir_;
    using SaverFixture::settings;
  } f;
  std::ofstream(f.dir_ / "first.jpg") << "x";
  fs::create_directories(f.dir_ / "big");
  for (int i = 0; i < 500; ++i) std::ofstream(f.dir_ / "big" / ("p" + std::to_string(i) + ".jpg"));
  f.settings().ImageSequence = 0;
  f.settings().PictureList = {files::PathToU8(f.dir_) + f.context_.conventions().path_delimiter};
  PictureSequence sequence(f.context_, false);
  const auto first = sequence.PeekForward();
  ASSERT_TRUE(first);
  EXPECT_EQ(files::U8Path(first->entry).filename(), "first.jpg");
  EXPECT_EQ(sequence.Known(), 1);
}

// Going back and forward again: the history gives the pictures shown, forward then
// continues with the order; what cannot be shown is dropped.
TEST_P(PictureSequenceTest, TheHistoryGoesBackAndForward) {
  settings().ImageSequence = 0;
  settings().PictureList = {"0", "1", "2", "3", "4"};
  PictureSequence sequence(context_, OnWorker());
  EXPECT_FALSE(sequence.PeekBack());
  EXPECT_EQ(Next(sequence, 3), (std::vector<std::string>{"0", "1", "2"}));
  // A peek is the same until it is moved to.
  EXPECT_EQ(sequence.PeekForward()->entry, "3");
  EXPECT_EQ(sequence.PeekForward()->entry, "3");
  ASSERT_TRUE(sequence.PeekBack());
  EXPECT_EQ(sequence.PeekBack()->entry, "1");
  sequence.MoveBack();
  EXPECT_EQ(sequence.PeekBack()->entry, "0");
  EXPECT_EQ(sequence.PeekForward()->entry, "2");
  sequence.DropBack();  // "0" cannot be shown any more
  EXPECT_FALSE(sequence.PeekBack());
  EXPECT_EQ(Next(sequence, 3), (std::vector<std::string>{"2", "3", "4"}));
  sequence.PeekForward();
  sequence.DropForward();  // "0" again: gone, the order goes on
  EXPECT_EQ(Next(sequence, 1), (std::vector<std::string>{"1"}));
}

TEST_P(PictureSequenceTest, TheHistoryIsBounded) {
  settings().ImageSequence = 0;
  for (int i = 0; i < 300; ++i) settings().PictureList.push_back(std::to_string(i));
  PictureSequence sequence(context_, OnWorker());
  Next(sequence, 250);
  std::size_t back = 0;
  while (sequence.PeekBack()) {
    sequence.MoveBack();
    ++back;
  }
  EXPECT_EQ(back, PictureSequence::kHistory);
  EXPECT_EQ(sequence.PeekForward()->entry, std::to_string(249 - PictureSequence::kHistory + 1));
}

// Ending the show while a large tree is still being listed stops the listing.
TEST(PictureSequenceWorker, EndsInTheMiddleOfAListing) {
  class Fixture : public testing::SaverFixture {
   public:
    void TestBody() override {}
    using SaverFixture::context_;
    using SaverFixture::dir_;
    using SaverFixture::settings;
  } f;
  for (int d = 0; d < 20; ++d) {
    fs::create_directories(f.dir_ / std::to_string(d));
    for (int i = 0; i < 100; ++i)
      std::ofstream(f.dir_ / std::to_string(d) / ("p" + std::to_string(i) + ".jpg"));
  }
  f.settings().ImageSequence = 2;
  f.settings().PictureList = {files::PathToU8(f.dir_) + f.context_.conventions().path_delimiter};
  for (int round = 0; round < 5; ++round) {
    PictureSequence sequence(f.context_, true);
    ASSERT_TRUE(sequence.PeekForward());
  }
}

}  // namespace
}  // namespace velora::slideshow
