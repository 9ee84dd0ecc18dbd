// Tests of the headless backend's services.
#include <gtest/gtest.h>

#include "platform/headless/headless_system.h"
#include "platform/headless/memory_user_store.h"

namespace velora::platform::headless {
namespace {

TEST(MemoryUserStoreTest, KeysAreOpenedOrCreatedAndNamesIgnoreCase) {
  MemoryUserStore store;
  EXPECT_EQ(store.OpenKey("\\Software\\Quenmark\\Holiday.scr", false), nullptr);
  auto key = store.OpenKey("\\Software\\Quenmark\\Holiday.scr", true);
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(key->WriteDword("ImageInterval", 9));
  ASSERT_TRUE(key->WriteString("", "C:\\Install"));
  // Another spelling of the same key, with or without the leading delimiter.
  auto again = store.OpenKey("software\\QUENMARK\\holiday.SCR", false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->ReadDword("imageinterval"), 9u);
  EXPECT_EQ(again->ReadString(""), "C:\\Install");
  EXPECT_EQ(store.keys().size(), 1u);
}

TEST(MemoryUserStoreTest, TypedReads) {
  MemoryUserStore store;
  auto key = store.OpenKey("K", true);
  key->WriteString("Text", "12");
  key->WriteDword("Number", 12);
  store.PutOtherValue("K", "Blob", "\x01\x02");
  EXPECT_EQ(key->ValueType("Text"), ValueKind::kString);
  EXPECT_EQ(key->ReadDword("Text"), std::nullopt);  // a string is no DWORD
  EXPECT_EQ(key->ReadString("Number"), std::nullopt);
  EXPECT_EQ(key->ValueType("Blob"), ValueKind::kOther);
  EXPECT_EQ(key->ReadDword("Blob"), std::nullopt);
  EXPECT_FALSE(key->ValueExists("Missing"));
  // Rewriting a value changes its type.
  key->WriteDword("Text", 5);
  EXPECT_EQ(key->ReadDword("Text"), 5u);
}

TEST(MemoryUserStoreTest, ReadOnlyStoreRefusesWrites) {
  MemoryUserStore store;
  auto key = store.OpenKey("K", true);
  store.set_read_only(true);
  EXPECT_FALSE(key->WriteDword("x", 1));
  EXPECT_EQ(store.OpenKey("Other", true), nullptr);
  EXPECT_NE(store.OpenKey("K", false), nullptr);
}

TEST(HeadlessSystemTest, InstanceLockIsHeldUntilDropped) {
  HeadlessSystem system;
  auto first = system.AcquireInstanceLock("quenmarkscreensaverimage");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(system.AcquireInstanceLock("QuenmarkScreensaverImage"), nullptr);
  EXPECT_NE(system.AcquireInstanceLock("another"), nullptr);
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
  EXPECT_EQ(system.foreground_handbacks(), std::vector<WindowHandle>{20});
}

}  // namespace
}  // namespace velora::platform::headless
