// Tests of the password flag and check, and of what the check logs where it lets the
// show close without one.
#include "host/password.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/common/null_services.h"
#include "platform/headless/headless_system.h"
#include "platform/headless/headless_windows.h"
#include "platform/headless/memory_user_store.h"
#include "platform/log.h"

namespace velora::host {
namespace {

using platform::PasswordServices;
using platform::headless::HeadlessPasswordServices;
using platform::headless::HeadlessSystem;
using platform::headless::HeadlessWindowSystem;
using platform::headless::MemoryUserStore;
using Verdict = PasswordServices::Verdict;

// The build system's delimiter, which the headless platform's conventions follow.
constexpr char D = static_cast<char>(std::filesystem::path::preferred_separator);
const std::string kSystemFolder = std::string("Windows") + D + "System";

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
  std::string logged;  // the one report on the diagnostics log, after the time stamp
};

void PrintTo(const VerifyCase& c, std::ostream* os) {
  *os << c.name;
}

class LogLines final : public platform::LogSink {
 public:
  explicit LogLines(std::vector<std::string>& lines) : lines_(lines) {}
  // Without the time stamp ("YYYY-MM-DD hh:mm:ss.mmm ").
  void Write(std::string_view line) override { lines_.emplace_back(line.substr(24)); }

 private:
  std::vector<std::string>& lines_;
};

const std::string kNoDword =
    "[password] ScreenSaveUsePassword: not a DWORD value: the show may close without a password";
const std::string kNoDialog =
    "[password] check: the system has no password dialog (its library or function is missing): "
    "the show may close without a password";

class PasswordTest : public ::testing::Test {
 protected:
  PasswordTest() : platform_(platform::headless::CreateHeadlessPlatform()), context_(platform_) {
    system().set_system_folder(kSystemFolder);
    platform::SetLogSink(std::make_unique<LogLines>(log_));
  }
  ~PasswordTest() override { platform::SetLogSink(nullptr); }

  // The reports so far: none, or the one expected.
  std::vector<std::string> Logged(const std::string& expected) {
    return expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected};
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
  std::vector<std::string> log_;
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
    EXPECT_EQ(passwords().verify_calls()[0].system_folder, kSystemFolder + D);
  }
  EXPECT_EQ(log_, Logged(c.logged));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyPasswordTest,
    ::testing::Values(
        // No password set: may close at once, no dialog, the cursor left alone.
        VerifyCase{"NoKey", Flag::kNoKey, Verdict::kMayNotClose, true, 0, true, false, {}, ""},
        VerifyCase{"NoValue", Flag::kNoValue, Verdict::kMayNotClose, true, 0, true, false, {}, ""},
        VerifyCase{"ValueZero", Flag::kDword0, Verdict::kMayNotClose, true, 0, true, false, {}, ""},
        // A flag that is not a DWORD is an error, which never blocks the exit, and says so.
        VerifyCase{"StringValue",
                   Flag::kString1,
                   Verdict::kMayNotClose,
                   true,
                   0,
                   true,
                   false,
                   {},
                   kNoDword},
        VerifyCase{"BinaryValue",
                   Flag::kBinary,
                   Verdict::kMayNotClose,
                   true,
                   0,
                   true,
                   false,
                   {},
                   kNoDword},
        // A password set: the service decides; the cursor is shown around its dialog.
        VerifyCase{"NoService",
                   Flag::kDword1,
                   Verdict::kNoService,
                   true,
                   0,
                   true,
                   true,
                   {true, false},
                   kNoDialog},
        VerifyCase{"RightPassword",
                   Flag::kDword1,
                   Verdict::kMayClose,
                   true,
                   0,
                   true,
                   true,
                   {true, false},
                   ""},
        VerifyCase{"Cancelled",
                   Flag::kDword1,
                   Verdict::kMayNotClose,
                   true,
                   0,
                   false,
                   true,
                   {true, false},
                   ""},
        VerifyCase{"CancelledNoCursor",
                   Flag::kDword1,
                   Verdict::kMayNotClose,
                   false,
                   0,
                   false,
                   true,
                   {},
                   ""},
        // A show started with a parent window on its command line stays closable.
        VerifyCase{"ParentWindowGiven",
                   Flag::kDword1,
                   Verdict::kMayNotClose,
                   true,
                   1234,
                   true,
                   false,
                   {},
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A platform without password services (their null object, as on Linux) answers as a
// system without the dialog.
TEST_F(PasswordTest, WithoutPasswordServicesTheShowMayClose) {
  SetFlag(Flag::kDword1);
  platform_.passwords = platform::CreateNoPasswordServices();
  EXPECT_TRUE(VerifySaverPassword(context_, 7, true));
  // The cursor is still shown for the (missing) dialog and hidden again.
  EXPECT_EQ(windows().cursor_requests(), (std::vector<bool>{true, false}));
  EXPECT_EQ(log_, Logged(kNoDialog));
  ChangeSaverPassword(context_);  // nothing to do, nothing to fail
  EXPECT_EQ(log_, Logged(kNoDialog));
}

// A service that fails, and a failure once the service has refused: the check fails open
// as it always did, and the reason is on the log.
class ThrowingPasswords final : public PasswordServices {
 public:
  Verdict VerifyScreenSavePassword(const std::string&, platform::WindowHandle) override {
    throw std::runtime_error("the password dialog could not be made");
  }
  void ChangeScreenSavePassword(const std::string&, platform::WindowHandle) override {
    throw std::runtime_error("the password library is damaged");
  }
};

class CursorThatCannotHide final : public HeadlessWindowSystem {
 public:
  void ShowCursor(bool visible) override {
    HeadlessWindowSystem::ShowCursor(visible);
    if (!visible) throw std::runtime_error("the cursor cannot be hidden");
  }
};

TEST_F(PasswordTest, AnErrorLetsTheShowCloseAndSaysWhy) {
  SetFlag(Flag::kDword1);
  platform_.passwords = std::make_unique<ThrowingPasswords>();
  EXPECT_TRUE(VerifySaverPassword(context_, 7, true));
  EXPECT_EQ(windows().cursor_requests(), (std::vector<bool>{true, false}));
  EXPECT_EQ(log_, Logged("[password] check: the password dialog could not be made"));

  log_.clear();
  ChangeSaverPassword(context_);
  EXPECT_EQ(log_, Logged("[password] change: the password library is damaged"));
}

TEST_F(PasswordTest, AnErrorAfterARefusalStillLetsTheShowClose) {
  SetFlag(Flag::kDword1);
  passwords().set_verdict(Verdict::kMayNotClose);
  platform_.windows = std::make_unique<CursorThatCannotHide>();
  EXPECT_TRUE(VerifySaverPassword(context_, 7, true));
  EXPECT_EQ(passwords().verify_calls().size(), 1u);
  EXPECT_EQ(log_, Logged("[password] check: the cursor cannot be hidden"));
}

TEST_F(PasswordTest, ChangeAsksTheServiceForTheParentWindow) {
  context_.run.ParentWindow = 1234;
  ChangeSaverPassword(context_);
  ASSERT_EQ(passwords().change_calls().size(), 1u);
  EXPECT_EQ(passwords().change_calls()[0].window, 1234);
  EXPECT_EQ(passwords().change_calls()[0].system_folder, kSystemFolder + D);
}

}  // namespace
}  // namespace velora::host
