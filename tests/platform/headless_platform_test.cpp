// Tests of the headless backend's services.
#include <gtest/gtest.h>

#include "platform/headless/headless_system.h"
#include "platform/headless/memory_user_store.h"
#include "platform/platform_services.h"
#include "platform/user_store_contract.h"

namespace velora::platform::headless {
namespace {

TEST(HeadlessPlatformTest, HoldsEveryServiceTheNullOnesForWhatItHasNot) {
  const Platform p = CreateHeadlessPlatform();
  testing::ExpectEveryService(p);
  EXPECT_FALSE(p.network->Available());
  EXPECT_EQ(p.audio->CreateMediaPlayer(), nullptr);
  EXPECT_EQ(p.libraries->Load("mpegdll.so"), nullptr);
  EXPECT_TRUE(p.dialog->Available());
}

// The user store's contract, on the store held in memory.
UserStoreUnderTest MemoryStore() {
  UserStoreUnderTest under;
  auto store = std::make_unique<MemoryUserStore>();
  MemoryUserStore* raw = store.get();
  under.store = std::move(store);
  under.root = "Software\\VeloraTest";
  under.put_other = [raw](std::string_view key, std::string_view name) {
    raw->PutOtherValue(key, name, "\x01\x02");
  };
  return under;
}

INSTANTIATE_TEST_SUITE_P(Headless, UserStoreContractTest,
                         ::testing::Values(UserStoreFactory{"Memory", MemoryStore}), StoreName);

// The store keeps every key in the order it was made, under its first spelling.
TEST(MemoryUserStoreTest, KeysKeepTheSpellingOfTheirFirstWriter) {
  MemoryUserStore store;
  ASSERT_NE(store.OpenKey("\\Software\\Quenmark\\Holiday.scr", true), nullptr);
  ASSERT_NE(store.OpenKey("software\\QUENMARK\\holiday.SCR", true), nullptr);
  ASSERT_EQ(store.keys().size(), 1u);
  EXPECT_EQ(store.keys()[0].path, "Software\\Quenmark\\Holiday.scr");
}

TEST(MemoryUserStoreTest, ReadOnlyStoreRefusesWrites) {
  MemoryUserStore store;
  auto key = store.OpenKey("K", true);
  // The switch is set after the key was opened, so the refusal has to reach an existing handle as
  // well.
  store.set_read_only(true);
  EXPECT_FALSE(key->WriteDword("x", 1));
  EXPECT_EQ(store.OpenKey("Other", true), nullptr);
  // Opening a key that already exists writes nothing, so it still succeeds.
  EXPECT_NE(store.OpenKey("K", false), nullptr);
}

TEST(HeadlessSystemTest, InstanceLockIsHeldUntilDropped) {
  HeadlessSystem system;
  auto first = system.AcquireInstanceLock("quenmarkscreensaverimage");
  ASSERT_NE(first, nullptr);
  // Lock names ignore case, so this is the name already held; a different name is independent of
  // it.
  EXPECT_EQ(system.AcquireInstanceLock("QuenmarkScreensaverImage"), nullptr);
  EXPECT_NE(system.AcquireInstanceLock("another"), nullptr);
  // Destroying the returned object is what frees the name.
  first.reset();
  EXPECT_NE(system.AcquireInstanceLock("quenmarkscreensaverimage"), nullptr);
}

// Either system's rules can be asked for; programs are installed under the temporary
// folder, never in a folder of the machine.
TEST(HeadlessPlatformTest, FollowsTheConventionsItIsGiven) {
  for (const Conventions& rules : {WindowsConventions(), LinuxConventions()}) {
    const Platform p = CreateHeadlessPlatform(rules);
    SCOPED_TRACE(std::string(1, rules.path_delimiter));
    EXPECT_EQ(p.conventions.path_delimiter, rules.path_delimiter);
    EXPECT_EQ(p.conventions.line_end, rules.line_end);
    EXPECT_EQ(p.conventions.stand_alone, rules.stand_alone);
    EXPECT_EQ(p.conventions.programs_folder, p.system->TempFolder());
  }
  EXPECT_EQ(CreateHeadlessPlatform().conventions.path_delimiter, BuildConventions().path_delimiter);
}

TEST(HeadlessSystemTest, ForegroundHandBackIsRecorded) {
  HeadlessSystem system;
  system.set_foreground(10);
  EXPECT_EQ(system.ForegroundWindow(), 10);
  system.SetForegroundWindow(20);
  EXPECT_EQ(system.ForegroundWindow(), 20);
  // Only the SetForegroundWindow call is recorded; the 10 placed by set_foreground is not.
  EXPECT_EQ(system.foreground_handbacks(), std::vector<WindowHandle>{20});
}

}  // namespace
}  // namespace velora::platform::headless
