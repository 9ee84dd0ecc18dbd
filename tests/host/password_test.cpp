// Tests of the password flag and check.
#include "host/password.h"

#include "common/paths.h"

#include <gtest/gtest.h>

#include "platform/headless/headless_system.h"
#include "platform/headless/headless_windows.h"
#include "platform/headless/memory_user_store.h"

namespace velora::host {
namespace {

using platform::PasswordServices;
using platform::headless::HeadlessPasswordServices;
using platform::headless::HeadlessSystem;
using platform::headless::HeadlessWindowSystem;
using platform::headless::MemoryUserStore;
using Verdict = PasswordServices::Verdict;

const std::string kSystemFolder = std::string("Windows") + paths::kPathDelim + "System";

// How the user store holds the password flag.
enum class Flag { kNoKey, kNoValue, kDword0, kDword1, kString1, kBinary };

struct VerifyCase {
  const char* name;
  Flag flag;
  Verdict verdict;
  bool show_cursor;
  platform::WindowHandle parent;  // ParentWindow of the command line
  bool may_close;
  bool asks_service;
  std::vector<bool> cursor_requests;
};

void PrintTo(const VerifyCase& c, std::ostream* os) {
  *os << c.name;
}

class PasswordTest : public ::testing::Test {
 protected:
  PasswordTest() : platform_(platform::headless::CreateHeadlessPlatform()), context_(platform_) {
    system().set_system_folder(kSystemFolder);
  }

  void SetFlag(Flag flag) {
    auto& store = static_cast<MemoryUserStore&>(*platform_.user_store);
    if (flag == Flag::kNoKey) return;
    auto key = store.OpenKey("Control Panel\\desktop", true);
    ASSERT_NE(key, nullptr);
    key->WriteString("Wallpaper", "none");
    switch (flag) {
      case Flag::kDword0:
        key->WriteDword("ScreenSaveUsePassword", 0);
        break;
      case Flag::kDword1:
        key->WriteDword("ScreenSaveUsePassword", 1);
        break;
      case Flag::kString1:
        key->WriteString("ScreenSaveUsePassword", "1");
        break;
      case Flag::kBinary:
        store.PutOtherValue("Control Panel\\desktop", "ScreenSaveUsePassword",
                            std::string("\x01\x00\x00\x00", 4));
        break;
      default:
        break;
    }
  }

  HeadlessSystem& system() { return static_cast<HeadlessSystem&>(*platform_.system); }
  HeadlessWindowSystem& windows() { return static_cast<HeadlessWindowSystem&>(*platform_.windows); }
  HeadlessPasswordServices& passwords() {
    return static_cast<HeadlessPasswordServices&>(*platform_.passwords);
  }

  platform::Platform platform_;
  SaverContext context_;
};

class VerifyPasswordTest : public PasswordTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyPasswordTest, AnswersAndHandlesTheCursor) {
  const VerifyCase& c = GetParam();
  SetFlag(c.flag);
  passwords().set_verdict(c.verdict);
  context_.run.ParentWindow = c.parent;

  EXPECT_EQ(VerifySaverPassword(context_, 0x4242, c.show_cursor), c.may_close);
  EXPECT_EQ(windows().cursor_requests(), c.cursor_requests);
  ASSERT_EQ(passwords().verify_calls().size(), c.asks_service ? 1u : 0u);
  if (c.asks_service) {
    // The dialog belongs to the show window; the system folder ends with its delimiter.
    EXPECT_EQ(passwords().verify_calls()[0].window, 0x4242);
    EXPECT_EQ(passwords().verify_calls()[0].system_folder, kSystemFolder + paths::kPathDelim);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyPasswordTest,
    ::testing::Values(
        // No password set: may close at once, no dialog, the cursor left alone.
        VerifyCase{"NoKey", Flag::kNoKey, Verdict::kMayNotClose, true, 0, true, false, {}},
        VerifyCase{"NoValue", Flag::kNoValue, Verdict::kMayNotClose, true, 0, true, false, {}},
        VerifyCase{"ValueZero", Flag::kDword0, Verdict::kMayNotClose, true, 0, true, false, {}},
        // A flag that is not a DWORD is an error, which never blocks the exit.
        VerifyCase{"StringValue", Flag::kString1, Verdict::kMayNotClose, true, 0, true, false, {}},
        VerifyCase{"BinaryValue", Flag::kBinary, Verdict::kMayNotClose, true, 0, true, false, {}},
        // A password set: the service decides; the cursor is shown around its dialog.
        VerifyCase{
            "NoService", Flag::kDword1, Verdict::kNoService, true, 0, true, true, {true, false}},
        VerifyCase{
            "RightPassword", Flag::kDword1, Verdict::kMayClose, true, 0, true, true, {true, false}},
        VerifyCase{
            "Cancelled", Flag::kDword1, Verdict::kMayNotClose, true, 0, false, true, {true, false}},
        VerifyCase{
            "CancelledNoCursor", Flag::kDword1, Verdict::kMayNotClose, false, 0, false, true, {}},
        // A show started with a parent window on its command line stays closable.
        VerifyCase{"ParentWindowGiven",
                   Flag::kDword1,
                   Verdict::kMayNotClose,
                   true,
                   1234,
                   true,
                   false,
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PasswordTest, WithoutPasswordServicesTheShowMayClose) {
  SetFlag(Flag::kDword1);
  platform_.passwords.reset();
  EXPECT_TRUE(VerifySaverPassword(context_, 7, true));
  // The cursor is still shown for the (missing) dialog and hidden again.
  EXPECT_EQ(windows().cursor_requests(), (std::vector<bool>{true, false}));
}

TEST_F(PasswordTest, ChangeAsksTheServiceForTheParentWindow) {
  context_.run.ParentWindow = 1234;
  ChangeSaverPassword(context_);
  ASSERT_EQ(passwords().change_calls().size(), 1u);
  EXPECT_EQ(passwords().change_calls()[0].window, 1234);
  EXPECT_EQ(passwords().change_calls()[0].system_folder, kSystemFolder + paths::kPathDelim);
}

}  // namespace
}  // namespace velora::host
