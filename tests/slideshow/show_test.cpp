// Tests of the show: picture runner, sequencing, exit conditions on the headless backend.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "common/paths.h"
#include "host/media_lists.h"
#include "host/package.h"
#include "host/saver_context.h"
#include "host/saver_settings.h"
#include "platform/headless/headless_event_loop.h"
#include "platform/headless/headless_system.h"
#include "platform/headless/headless_windows.h"
#include "platform/headless/memory_user_store.h"
#include "platform/log.h"
#include "slideshow/fullscreen_form.h"
#include "slideshow/picture_runner.h"
#include "slideshow/saver_fixture.h"

namespace velora::slideshow {
namespace {

namespace fs = std::filesystem;
using platform::InputEvent;
using platform::InputKind;
using platform::headless::HeadlessEventLoop;
using platform::headless::HeadlessPasswordServices;
using platform::headless::HeadlessSystem;
using platform::headless::HeadlessWindow;
using platform::headless::HeadlessWindowSystem;
using platform::headless::MemoryUserStore;
using testing::BmpBytes;

constexpr std::int32_t kW = 64, kH = 48;
constexpr std::uint32_t kBlack = 0x000000;
// Colours 0x00BBGGRR of the test pictures.
constexpr std::uint32_t kColors[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00};
constexpr std::uint32_t kSplashColor = 0x808080;

InputEvent Key(std::int32_t key) {
  return InputEvent{InputKind::kKeyDown, key};
}
InputEvent Of(InputKind kind) {
  return InputEvent{kind, 0};
}

// A show on a 64 x 48 monitor over pictures written to a temporary folder. The settings
// start as read from an empty settings file, then with no exit condition, pictures in
// order, one second each, and the instant style 0.
class ShowTest : public ::testing::Test {
 protected:
  ShowTest() : platform_(platform::headless::CreateHeadlessPlatform()), context_(platform_) {
    static std::atomic<int> serial{0};
    dir_ =
        fs::temp_directory_path() /
        ("velora-show-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + std::to_string(serial++) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    folder_ = paths::IncludeTrailingDelimiter(files::PathToU8(dir_),
                                              context_.conventions().path_delimiter);
    windows().set_monitors({{platform::PixelRect{0, 0, kW, kH}, true}});
    system().set_temp_folder(folder_);
    context_.arguments = {folder_ + "Show.scr"};
    context_.paths.ProgramFile = folder_ + "Show.scr";
    context_.paths.ProgramFolder = folder_;
    host::PreparePackageFolder(context_);
    host::ReadSaverSettings(context_.store, "", context_.conventions().path_delimiter,
                            context_.settings);
    host::TSaverSetting& s = settings();
    s.ScrambledPictureTemp = context_.paths.PackageFolder + "tmp" +
                             context_.conventions().path_delimiter + "tempimagefile";
    s.MouseMove = s.MousePress = s.KeyboardPress = s.ShowCursor = s.OnlyEscKeyExit = false;
    s.ImageSequence = 0;
    s.ImageInterval = 1;
    s.EffectSpeed2 = 1;
    s.AllowedEffects.reset();
    s.Position = 0;
  }

  ~ShowTest() override {
    form_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string WritePicture(const std::string& name, std::uint32_t color) {
    const std::string path = folder_ + name;
    std::ofstream(files::U8Path(path), std::ios::binary) << BmpBytes(kW, kH, color);
    return path;
  }
  // Pictures 0..n-1 in the colours of kColors, as the picture list.
  void WritePictures(int n) {
    for (int i = 0; i < n; ++i)
      settings().PictureList.push_back(WritePicture("p" + std::to_string(i) + ".bmp", kColors[i]));
  }
  void SetSections(const std::string& ini) { context_.store.LoadBytes(ini); }

  void Start(ShowHooks hooks = {}) {
    form_ = std::make_unique<TFullscreenForm>(context_, std::move(hooks));
    form_->Show();
  }
  // The colour on screen in the middle of the window.
  std::uint32_t Shown() { return window().PresentedPixel(kW / 2, kH / 2); }
  // The index in kColors of the picture on screen, -1 for none of them.
  int ShownIndex() {
    const std::uint32_t c = Shown();
    for (int i = 0; i < 6; ++i)
      if (kColors[i] == c) return i;
    return -1;
  }
  // Starts the show and records the picture on screen in the middle of each of `n`
  // one-second periods.
  std::vector<int> Sequence(int n) {
    Start();
    std::vector<int> seen;
    loop().RunFor(600);
    for (int i = 0; i < n; ++i) {
      seen.push_back(ShownIndex());
      loop().RunFor(1000);
    }
    return seen;
  }

  HeadlessSystem& system() { return static_cast<HeadlessSystem&>(*platform_.system); }
  HeadlessWindowSystem& windows() { return static_cast<HeadlessWindowSystem&>(*platform_.windows); }
  HeadlessEventLoop& loop() { return static_cast<HeadlessEventLoop&>(*platform_.event_loop); }
  HeadlessPasswordServices& passwords() {
    return static_cast<HeadlessPasswordServices&>(*platform_.passwords);
  }
  HeadlessWindow& window() { return static_cast<HeadlessWindow&>(form_->window()); }
  host::TSaverSetting& settings() { return context_.settings; }
  TRunVelorscreen& runner() { return *form_->RunScreen(); }

  platform::Platform platform_;
  host::SaverContext context_;
  fs::path dir_;
  std::string folder_;
  std::unique_ptr<TFullscreenForm> form_;
};

// ---- Exit rules -------------------------------------------------------------------

struct ExitFlags {
  bool mouse_move = false, mouse_press = false, keyboard = false, show_cursor = false,
       only_esc = false;
};

struct InputCase {
  const char* name;
  ExitFlags flags;
  std::vector<InputEvent> input;
  bool news_up;  // the news windows take Enter, Space and the arrows
  bool closes;
  std::size_t swallowed;
};

void PrintTo(const InputCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<InputEvent> Moves(int n) {
  return std::vector<InputEvent>(static_cast<std::size_t>(n), Of(InputKind::kMouseMove));
}

constexpr ExitFlags kNone{};
constexpr ExitFlags kMove{true, false, false, false, false};
constexpr ExitFlags kPress{false, true, false, false, false};
constexpr ExitFlags kKeys{false, false, true, false, false};
constexpr ExitFlags kAll{true, true, true, false, false};
constexpr ExitFlags kEscOnly{true, true, true, false, true};
constexpr ExitFlags kCursor{true, true, false, true, false};
constexpr ExitFlags kCursorEsc{true, true, true, true, true};

class InputTableTest : public ShowTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(InputTableTest, EndsTheShowOnlyOnTheConfiguredInput) {
  const InputCase& c = GetParam();
  WritePictures(2);
  host::TSaverSetting& s = settings();
  s.MouseMove = c.flags.mouse_move;
  s.MousePress = c.flags.mouse_press;
  s.KeyboardPress = c.flags.keyboard;
  s.ShowCursor = c.flags.show_cursor;
  s.OnlyEscKeyExit = c.flags.only_esc;
  std::vector<std::int32_t> offered;
  ShowHooks hooks;
  hooks.NewsKeyDown = [&](std::int32_t key) {
    offered.push_back(key);
    return c.news_up && (key == 13 || key == 32 || (key >= 37 && key <= 40));
  };
  Start(hooks);
  loop().RunFor(200);
  ASSERT_EQ(ShownIndex(), 0);
  for (const InputEvent& e : c.input) loop().Inject(e);
  loop().RunFor(10);
  EXPECT_EQ(form_->Closed(), c.closes);
  EXPECT_EQ(window().Visible(), !c.closes);
  EXPECT_EQ(loop().swallowed(), c.swallowed);
  EXPECT_EQ(loop().dispatched().size(), c.input.size() - c.swallowed);
  // Every key is offered to the news first, whatever the exit settings.
  std::size_t keys = 0;
  for (const InputEvent& e : c.input) keys += e.kind == InputKind::kKeyDown;
  EXPECT_EQ(offered.size(), keys);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, InputTableTest,
    ::testing::Values(
        // No exit condition at all: any key ends the show, the mouse never does.
        InputCase{"NoneKey", kNone, {Key('A')}, false, true, 0},
        InputCase{"NoneMoves", kNone, Moves(40), false, false, 0},
        InputCase{"NoneClick", kNone, {Of(InputKind::kLeftButtonDown)}, false, false, 0},
        // Mouse moves: the 21st within the period ends the show.
        InputCase{"MoveTwenty", kMove, Moves(20), false, false, 0},
        InputCase{"MoveTwentyOne", kMove, Moves(21), false, true, 0},
        // A key is not an exit input when only the mouse is.
        InputCase{"MoveKey", kMove, {Key('A')}, false, false, 0},
        // Clicks end the show and are swallowed; other buttons and the wheel are not watched.
        InputCase{"PressLeft", kPress, {Of(InputKind::kLeftButtonDown)}, false, true, 1},
        InputCase{"PressRight", kPress, {Of(InputKind::kRightButtonDown)}, false, true, 1},
        InputCase{"PressMiddle", kPress, {Of(InputKind::kOtherButtonDown)}, false, false, 0},
        InputCase{"PressWheel", kPress, {Of(InputKind::kWheel)}, false, false, 0},
        InputCase{"PressMoves", kPress, Moves(40), false, false, 0},
        InputCase{"KeysKey", kKeys, {Key('A')}, false, true, 0},
        InputCase{"KeysClick", kKeys, {Of(InputKind::kLeftButtonDown)}, false, false, 0},
        // Esc only: every other input is ignored, whatever else is on.
        InputCase{"EscOnlyKey", kEscOnly, {Key('A'), Key(13), Key(32)}, false, false, 0},
        InputCase{"EscOnlyClick", kEscOnly, {Of(InputKind::kLeftButtonDown)}, false, false, 0},
        InputCase{"EscOnlyMoves", kEscOnly, Moves(40), false, false, 0},
        InputCase{"EscOnlyEsc", kEscOnly, {Key(27)}, false, true, 0},
        // A visible cursor: the mouse never ends the show, any key does (but Esc only).
        InputCase{"CursorMoves", kCursor, Moves(40), false, false, 0},
        InputCase{"CursorClick", kCursor, {Of(InputKind::kLeftButtonDown)}, false, false, 0},
        InputCase{"CursorKey", kCursor, {Key('A')}, false, true, 0},
        InputCase{"CursorEscOnlyKey", kCursorEsc, {Key('A')}, false, false, 0},
        InputCase{"CursorEscOnlyEsc", kCursorEsc, {Key(27)}, false, true, 0},
        // The system's request to start the screen saver is swallowed.
        InputCase{"ScreenSave", kAll, {Of(InputKind::kScreenSaveRequest)}, false, false, 1},
        // The news windows take their keys; only Enter also ends the show.
        InputCase{
            "NewsSpaceArrows", kAll, {Key(32), Key(37), Key(38), Key(39), Key(40)}, true, false, 0},
        InputCase{"NewsEnter", kAll, {Key(13)}, true, true, 0},
        InputCase{"NewsOtherKey", kAll, {Key('Q')}, true, true, 0},
        InputCase{"NewsEnterEscOnly", kEscOnly, {Key(13)}, true, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShowTest, MouseTimerRenewsTheBudget) {
  WritePictures(1);
  settings().MouseMove = true;
  Start();
  for (int i = 0; i < 15; ++i) loop().Inject(Of(InputKind::kMouseMove));
  loop().RunFor(10);
  EXPECT_EQ(form_->MouseMoveBudget, 5);
  loop().RunFor(3000);  // MouseTimer has run
  for (int i = 0; i < 20; ++i) loop().Inject(Of(InputKind::kMouseMove));
  loop().RunFor(10);
  EXPECT_FALSE(form_->Closed());
  loop().Inject(Of(InputKind::kMouseMove));
  loop().RunFor(10);
  EXPECT_TRUE(form_->Closed());
}

TEST_F(ShowTest, InputIsIgnoredWhileTheWindowIsHidden) {
  WritePictures(1);
  settings().KeyboardPress = true;
  Start();
  window().Hide();
  loop().Inject(Key('A'));
  loop().RunFor(10);
  EXPECT_FALSE(form_->Closed());
  EXPECT_EQ(loop().dispatched().size(), 1u);
}

// ---- Password ---------------------------------------------------------------------

TEST_F(ShowTest, RefusedPasswordKeepsTheShowAndRenewsTheBudget) {
  WritePictures(2);
  settings().MouseMove = settings().KeyboardPress = true;
  auto key = platform_.user_store->OpenKey("Control Panel\\desktop", true);
  key->WriteDword("ScreenSaveUsePassword", 1);
  passwords().set_verdict(platform::PasswordServices::Verdict::kMayNotClose);
  Start();
  loop().RunFor(200);
  EXPECT_FALSE(windows().cursor_visible());
  for (int i = 0; i < 15; ++i) loop().Inject(Of(InputKind::kMouseMove));
  loop().Inject(Key('A'));
  loop().RunFor(10);
  ASSERT_EQ(passwords().verify_calls().size(), 1u);
  EXPECT_EQ(passwords().verify_calls()[0].window, window().Handle());
  EXPECT_FALSE(form_->Closed());
  EXPECT_TRUE(window().Visible());
  EXPECT_TRUE(window().topmost());
  EXPECT_EQ(window().topmost_requests(), (std::vector<bool>{true, false, true}));
  EXPECT_FALSE(windows().cursor_visible());
  // The budget starts afresh: twenty moves are tolerated again, the 21st asks again.
  for (int i = 0; i < 20; ++i) loop().Inject(Of(InputKind::kMouseMove));
  loop().RunFor(10);
  EXPECT_EQ(passwords().verify_calls().size(), 1u);
  loop().Inject(Of(InputKind::kMouseMove));
  loop().RunFor(10);
  EXPECT_EQ(passwords().verify_calls().size(), 2u);
  // The right password ends the show; the cursor is visible again afterwards.
  passwords().set_verdict(platform::PasswordServices::Verdict::kMayClose);
  loop().Inject(Key('A'));
  loop().RunFor(10);
  EXPECT_TRUE(form_->Closed());
  EXPECT_TRUE(windows().cursor_visible());
  EXPECT_FALSE(windows().screen_saver_running());
}

// ---- Show start and end -----------------------------------------------------------

TEST_F(ShowTest, CursorAndScreenSaverFlag) {
  for (const bool show_cursor : {false, true}) {
    SCOPED_TRACE(show_cursor);
    platform_.windows = std::make_unique<HeadlessWindowSystem>();
    windows().set_monitors({{platform::PixelRect{0, 0, kW, kH}, true}});
    settings().ShowCursor = show_cursor;
    Start();
    EXPECT_EQ(windows().cursor_visible(), show_cursor);
    EXPECT_TRUE(windows().screen_saver_running());
    EXPECT_TRUE(window().topmost());
    form_->Close();
    EXPECT_TRUE(windows().cursor_visible());
    EXPECT_FALSE(windows().screen_saver_running());
    form_.reset();
    loop().ResetQuit();
  }
}

TEST_F(ShowTest, StartAndEndCallTheSubsystemsInOrder) {
  WritePictures(1);
  settings().UseFeed = true;
  settings().FeedList = {"http://example.invalid/feed"};
  settings().KeyboardPress = true;
  std::vector<std::string> log;
  ShowHooks hooks;
  hooks.StartMusic = [&] { log.push_back("StartMusic"); };
  hooks.StartNews = [&](TFullscreenForm& f, std::uint32_t delay) {
    log.push_back("StartNews " + std::to_string(delay) + (f.window().Visible() ? " shown" : ""));
  };
  hooks.StopMusic = [&](bool free_player) {
    log.push_back(std::string("StopMusic") + (free_player ? " free" : "") +
                  (form_->window().Visible() ? " shown" : " hidden") +
                  (windows().screen_saver_running() ? " running" : ""));
  };
  hooks.FreeMonitorForms = [&] { log.push_back("FreeMonitorForms"); };
  hooks.StopNews = [&] { log.push_back("StopNews"); };
  Start(hooks);
  // With news the show window is not topmost, so that the news windows can be.
  EXPECT_FALSE(window().topmost());
  loop().InjectAt(5000, Key('A'));
  loop().Run();
  EXPECT_EQ(log,
            (std::vector<std::string>{"StartMusic", "StartNews 2000 shown", "StopMusic free hidden",
                                      "FreeMonitorForms", "StopNews"}));
  EXPECT_EQ(form_->RunScreen(), nullptr);
}

struct LayoutCase {
  bool same_monitor;
  platform::PixelRect bounds;
  int monitor_forms;
};

class LayoutTest : public ShowTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, CoversThePrimaryMonitorOrSpansThemAll) {
  windows().set_monitors({{platform::PixelRect{0, 0, kW, kH}, true},
                          {platform::PixelRect{kW, 0, kW + 40, 30}, false}});
  settings().ImageSameMonitor = GetParam().same_monitor;
  int created = 0;
  ShowHooks hooks;
  hooks.CreateMonitorForms = [&](TFullscreenForm&) { ++created; };
  Start(hooks);
  const platform::PixelRect b = window().Bounds();
  const platform::PixelRect& e = GetParam().bounds;
  EXPECT_EQ((std::vector<int>{b.left, b.top, b.right, b.bottom}),
            (std::vector<int>{e.left, e.top, e.right, e.bottom}));
  EXPECT_EQ(created, GetParam().monitor_forms);
  EXPECT_EQ(runner().ShowControl().Width(), e.right - e.left);
}

INSTANTIATE_TEST_SUITE_P(Monitors, LayoutTest,
                         ::testing::Values(LayoutCase{true, {0, 0, kW, kH}, 1},
                                           LayoutCase{false, {0, 0, kW + 40, kH}, 0}));

// An input in the middle of a slow transition ends the show there: the transition stops
// at once, and nothing of the show stays behind.
TEST_F(ShowTest, InputEndsTheShowInTheMiddleOfATransition) {
  WritePictures(2);
  settings().KeyboardPress = true;
  settings().EffectSpeed2 = 5;  // 100 frames at least 30 ms apart
  settings().AllowedEffects.set(1);
  loop().InjectAt(1000, Key('A'));
  RunShowWindow(context_);
  EXPECT_GE(loop().TickCount(), 1000u);
  EXPECT_LT(loop().TickCount(), 100u + 100u * 30u);
  EXPECT_EQ(loop().timer_count(), 0u);
  ASSERT_EQ(windows().windows().size(), 0u);  // the show window is gone
  EXPECT_TRUE(windows().cursor_visible());
}

// A system that has monitors but refuses the window (wine without a display does this):
// the show ends with a reason instead of running, and leaves the system as it was.
TEST_F(ShowTest, ARefusedWindowEndsTheShowWithAReason) {
  WritePictures(1);
  windows().set_refuse_windows(true);
  RunShowWindow(context_);
  EXPECT_NE(context_.failure.find("no screen to show on"), std::string::npos) << context_.failure;
  EXPECT_NE(context_.failure.find("window could not be opened"), std::string::npos);
  EXPECT_EQ(windows().windows().size(), 0u);
  EXPECT_EQ(loop().timer_count(), 0u);
  EXPECT_TRUE(windows().cursor_requests().empty());
  EXPECT_TRUE(windows().screen_saver_requests().empty());
  EXPECT_FALSE(loop().QuitRequested());
}

// ---- Runner settings ---------------------------------------------------------------

struct SpeedCase {
  std::int32_t speed;
  int step;
  int delay;
};

class SpeedTest : public ShowTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(SpeedTest, SetsStepAndDelay) {
  settings().EffectSpeed2 = GetParam().speed;
  Start();
  EXPECT_EQ(runner().ShowControl().Step(), GetParam().step);
  EXPECT_EQ(runner().ShowControl().Delay(), GetParam().delay);
  EXPECT_FALSE(runner().ShowControl().Threaded());
}

INSTANTIATE_TEST_SUITE_P(Table, SpeedTest,
                         ::testing::Values(SpeedCase{0, 4, 30}, SpeedCase{1, 10, 1},
                                           SpeedCase{2, 6, 20}, SpeedCase{3, 4, 30},
                                           SpeedCase{4, 2, 30}, SpeedCase{5, 1, 30},
                                           SpeedCase{6, 4, 30}, SpeedCase{-1, 4, 30}));

TEST_F(ShowTest, ReverseTransitionsAreNotApplied) {
  WritePictures(2);
  settings().AllowReverseTransition = true;
  settings().AllowedEffects.set(1);
  Start();
  EXPECT_FALSE(runner().ShowControl().Reverse());
  loop().RunFor(600);
  EXPECT_EQ(ShownIndex(), 0);
  loop().RunFor(1000);
  EXPECT_EQ(ShownIndex(), 1);  // the new picture, not the old one, after the transition
}

struct CaptionCase {
  const char* file;
  std::uint8_t position;
  bool force_hide;
  const char* caption;
};

class CaptionTest : public ShowTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(CaptionTest, TakesTheEntryOrTheNameWithoutExtension) {
  SetSections("[captions]\nBeach.jpg=Sunny afternoon\n[a]b.jpg=Bracketed\nab.jpg=Unbracketed\n");
  settings().Position = GetParam().position;
  settings().ForceHide = GetParam().force_hide;
  Start();
  runner().CurrentFile = folder_ + GetParam().file;
  runner().SetCaptionText();
  EXPECT_EQ(runner().Loader().CaptionText, GetParam().caption);
}

INSTANTIATE_TEST_SUITE_P(Names, CaptionTest,
                         ::testing::Values(CaptionCase{"Beach.jpg", 1, false, "Sunny afternoon"},
                                           CaptionCase{"Sunset.jpg", 1, false, "Sunset"},
                                           CaptionCase{"Sunset.jpg.jpg", 3, false, "Sunset"},
                                           CaptionCase{"[a]b.jpg", 5, false, "Bracketed"},
                                           CaptionCase{"Beach.jpg", 0, false, ""},
                                           CaptionCase{"Beach.jpg", 1, true, ""}));

// ---- Order modes --------------------------------------------------------------------

TEST_F(ShowTest, InOrderRepeatsTheList) {
  WritePictures(3);
  EXPECT_EQ(Sequence(7), (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
}

TEST_F(ShowTest, ShuffleNeverRepeatsWithTwoPictures) {
  WritePictures(2);
  settings().ImageSequence = 1;
  const std::vector<int> seen = Sequence(12);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << i;
}

TEST_F(ShowTest, ShuffleWithOnePictureShowsItAgain) {
  WritePictures(1);
  settings().ImageSequence = 1;
  EXPECT_EQ(Sequence(3), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(runner().CurrentIndex, 0);
}

TEST_F(ShowTest, IntelligentRandomShowsEachOnceThenRepeats) {
  WritePictures(5);
  settings().ImageSequence = 2;
  host::ShuffleSequencedLists(context_);
  const std::vector<int> seen = Sequence(10);
  EXPECT_EQ(std::set<int>(seen.begin(), seen.begin() + 5), (std::set<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(std::vector<int>(seen.begin() + 5, seen.end()),
            std::vector<int>(seen.begin(), seen.begin() + 5));
}

// ---- Splash -------------------------------------------------------------------------

TEST_F(ShowTest, SplashComesFirstWithStyleZero) {
  WritePictures(2);
  settings().AllowedEffects.set(9);
  settings().ShowSplash = true;
  settings().SplashImage = WritePicture("splash.bmp", kSplashColor);
  Start();
  loop().RunFor(600);
  EXPECT_EQ(Shown(), kSplashColor);
  EXPECT_EQ(runner().ShowControl().Style(), 0);
  EXPECT_FALSE(runner().FirstTick);
  loop().RunFor(1000);
  EXPECT_EQ(ShownIndex(), 0);
  EXPECT_EQ(runner().ShowControl().Style(), 9);
}

TEST_F(ShowTest, StockSplashIsNeverShown) {
  WritePictures(2);
  settings().ShowSplash = true;
  settings().SplashImage = WritePicture("VeLoRa.JPG", kSplashColor);
  EXPECT_EQ(Sequence(2), (std::vector<int>{0, 1}));
  EXPECT_FALSE(settings().ShowSplash);
  EXPECT_EQ(settings().SplashImage, "");
}

TEST_F(ShowTest, EmptyListShowsNothingNotEvenTheSplash) {
  settings().ShowSplash = true;
  settings().SplashImage = WritePicture("splash.bmp", kSplashColor);
  Start();
  loop().RunFor(5000);
  EXPECT_EQ(Shown(), kBlack);
  EXPECT_TRUE(runner().FirstTick);
}

// ---- Effects and intervals of single pictures ----------------------------------------

TEST_F(ShowTest, PictureEffectsReplaceTheAllowedOnes) {
  WritePictures(3);
  settings().PictureList[2] = WritePicture("[x]p2.bmp", kColors[2]);
  settings().AllowedEffects.set(5);
  // "7,8" allows only 7: the 8 lacks its comma. Only numbers above 172: style 0.
  SetSections("[effects]\np0.bmp=7,8\nxp2.bmp=0,173,175,\n");
  Start();
  std::vector<int> styles;
  loop().RunFor(600);
  for (int i = 0; i < 6; ++i) {
    styles.push_back(runner().ShowControl().Style());
    loop().RunFor(1000);
  }
  EXPECT_EQ(styles, (std::vector<int>{7, 5, 0, 7, 5, 0}));
}

TEST_F(ShowTest, PictureIntervals) {
  WritePictures(4);
  // Five seconds; not a number (ImageInterval, 2 s); below one second (one second).
  SetSections("[intervals]\np0.bmp=5\np1.bmp=abc\np2.bmp=0\n");
  settings().ImageInterval = 2;
  Start();
  loop().RunFor(100);  // the first tick, at 100 ms
  EXPECT_EQ(ShownIndex(), 0);
  EXPECT_EQ(runner().PictureTimer().Interval(), 5000u);
  loop().RunFor(4990);
  EXPECT_EQ(ShownIndex(), 0);
  loop().RunFor(20);
  EXPECT_EQ(ShownIndex(), 1);
  EXPECT_EQ(runner().PictureTimer().Interval(), 2000u);
  loop().RunFor(2000);
  EXPECT_EQ(ShownIndex(), 2);
  EXPECT_EQ(runner().PictureTimer().Interval(), 1000u);
  loop().RunFor(1000);
  EXPECT_EQ(ShownIndex(), 3);
  EXPECT_EQ(runner().PictureTimer().Interval(), 2000u);
}

// A picture stays its interval counted from the end of its transition.
TEST_F(ShowTest, IntervalCountsFromTheEndOfTheTransition) {
  WritePictures(2);
  settings().EffectSpeed2 = 5;
  settings().AllowedEffects.set(1);
  Start();
  loop().RunFor(100);  // the first transition runs inside the first tick
  const std::uint32_t end = loop().TickCount();
  EXPECT_GE(end, 100u + 100u * 30u);
  EXPECT_EQ(ShownIndex(), 0);
  EXPECT_FALSE(runner().ShowControl().Busy());
  loop().RunFor(990);
  EXPECT_EQ(runner().CurrentIndex, 0);
  loop().RunFor(20);
  EXPECT_EQ(runner().CurrentIndex, 1);
}

// ---- Missing and scrambled pictures ----------------------------------------------------

// A picture that cannot be loaded gives way to the next one in the same tick: no
// interval of black screen, and the previous picture is not shown again.
struct BrokenCase {
  const char* what;
  const char* name;
  std::string bytes;  // written unless the case is a missing file
  bool missing;
};

class BrokenPictureTest : public ShowTest, public ::testing::WithParamInterface<BrokenCase> {
 protected:
  std::string Broken(const std::string& suffix) {
    const std::string path = folder_ + suffix + GetParam().name;
    if (!GetParam().missing)
      std::ofstream(files::U8Path(path), std::ios::binary) << GetParam().bytes;
    return path;
  }
};

TEST_P(BrokenPictureTest, TheNextPictureIsTriedAtOnce) {
  WritePictures(2);
  std::vector<std::string>& list = settings().PictureList;
  list.insert(list.begin() + 1, Broken("middle-"));
  list.insert(list.begin(), Broken("first-"));
  // first-broken, p0, middle-broken, p1: the broken ones are never on screen.
  EXPECT_EQ(Sequence(5), (std::vector<int>{0, 1, 0, 1, 0}));
}

TEST_P(BrokenPictureTest, AListOfOnlySuchPicturesShowsNothingAndDoesNotSpin) {
  settings().PictureList = {Broken("a-"), Broken("b-"), Broken("c-")};
  // Each tick tries the list once and waits for the next one: virtual time moves on.
  EXPECT_EQ(Sequence(4), (std::vector<int>{-1, -1, -1, -1}));
  EXPECT_EQ(Shown(), kBlack);
}

// Each picture that cannot be loaded says why on the diagnostics log, once for the run
// however often its turn comes.
class LogLines final : public platform::LogSink {
 public:
  explicit LogLines(std::vector<std::string>& lines) : lines_(lines) {}
  void Write(std::string_view line) override { lines_.emplace_back(line); }

 private:
  std::vector<std::string>& lines_;
};

TEST_P(BrokenPictureTest, EachIsReportedOnceOnTheDiagnosticsLog) {
  std::vector<std::string> lines;
  platform::SetLogSink(std::make_unique<LogLines>(lines));
  WritePictures(1);
  const std::string broken = Broken("x-");
  settings().PictureList.push_back(broken);
  Sequence(6);  // the broken picture's turn comes three times
  platform::SetLogSink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  const std::string expected = "[picture] " + broken + ": ";
  EXPECT_NE(lines[0].find(expected), std::string::npos) << lines[0];
  // A reason follows the name.
  EXPECT_GT(lines[0].size(), lines[0].find(expected) + expected.size()) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Kinds, BrokenPictureTest,
                         ::testing::Values(BrokenCase{"missing", "gone.bmp", "", true},
                                           BrokenCase{"empty", "empty.bmp", "", false},
                                           BrokenCase{"text", "text.bmp", "not a picture\n", false},
                                           BrokenCase{"truncated", "cut.bmp",
                                                      BmpBytes(kW, kH, 0x123456).substr(0, 40),
                                                      false}),
                         [](const auto& info) { return std::string(info.param.what); });

// A step of the show's end that throws is reported once, under the show's area with the
// step and the reason, and the end goes on: the later steps run, the window goes and the
// show ends.
struct EndFailureCase {
  const char* name;
  const char* failing;  // the hook that throws
  bool standard;        // a std::exception, else an int
  std::string body;     // of the report
};

void PrintTo(const EndFailureCase& c, std::ostream* os) {
  *os << c.name;
}

class EndFailureTest : public ShowTest, public ::testing::WithParamInterface<EndFailureCase> {};

TEST_P(EndFailureTest, IsLoggedAndTheShowStillEnds) {
  const EndFailureCase& c = GetParam();
  WritePictures(1);
  settings().KeyboardPress = true;
  std::vector<std::string> calls;
  auto step = [&](const char* name) {
    calls.emplace_back(name);
    if (std::string_view(name) != c.failing) return;
    if (c.standard) throw std::runtime_error("the device is gone");
    throw 42;
  };
  ShowHooks hooks;
  hooks.StopMusic = [&](bool) { step("StopMusic"); };
  hooks.FreeMonitorForms = [&] { step("FreeMonitorForms"); };
  hooks.StopNews = [&] { step("StopNews"); };
  std::vector<std::string> lines;
  platform::SetLogSink(std::make_unique<LogLines>(lines));
  Start(hooks);
  loop().InjectAt(1500, Key('A'));
  loop().Run();
  EXPECT_EQ(calls, (std::vector<std::string>{"StopMusic", "FreeMonitorForms", "StopNews"}));
  EXPECT_FALSE(window().Visible());
  EXPECT_EQ(form_->RunScreen(), nullptr);
  form_.reset();  // finds the show closed: no step runs twice
  platform::SetLogSink(nullptr);
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(windows().windows().size(), 0u);
  EXPECT_EQ(loop().timer_count(), 0u);
  std::vector<std::string> show_lines;
  for (const std::string& line : lines)
    if (line.find(" [show] ") != std::string::npos) show_lines.push_back(line.substr(24));
  EXPECT_EQ(show_lines, std::vector<std::string>{c.body});
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EndFailureTest,
    ::testing::Values(EndFailureCase{"Music", "StopMusic", true,
                                     "[show] stopping the music: the device is gone"},
                      EndFailureCase{"Monitors", "FreeMonitorForms", true,
                                     "[show] freeing the extra monitors: the device is gone"},
                      EndFailureCase{"NewsNotStandard", "StopNews", false,
                                     "[show] stopping the news: " +
                                         std::string(platform::kUnknownExceptionReason)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShowTest, ASplashThatCannotBeLoadedGivesWayToTheFirstPicture) {
  WritePictures(2);
  const std::string splash = folder_ + "splash.bmp";
  std::ofstream(files::U8Path(splash), std::ios::binary) << "not a picture";
  settings().ShowSplash = true;
  settings().SplashImage = splash;
  EXPECT_EQ(Sequence(3), (std::vector<int>{0, 1, 0}));
}

TEST_F(ShowTest, ScrambledPicturesAreUnscrambledInOurTemporaryFolder) {
  WritePictures(1);
  std::string bytes = BmpBytes(kW, kH, kColors[4]);
  for (char& b : bytes) b = static_cast<char>(~static_cast<unsigned char>(b));
  const std::string scrambled = folder_ + "secret.bmp";
  std::ofstream(files::U8Path(scrambled), std::ios::binary) << bytes;
  settings().PictureList = {scrambled};
  settings().ImageEncrypt = true;
  Start();
  loop().RunFor(600);
  EXPECT_EQ(Shown(), kColors[4]);
  // The copy went to the package folder's "tmp" folder and is gone again; nothing was
  // written beside the program.
  EXPECT_TRUE(fs::is_empty(files::U8Path(context_.paths.PackageFolder + "tmp")));
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(files::PathToU8(entry.path().filename()).find("tempimagefile"), std::string::npos);
}

TEST_F(ShowTest, ScrambledFlagAppliesToEveryPicture) {
  WritePictures(1);
  settings().ImageEncrypt = true;
  Start();
  loop().RunFor(600);
  // A plain picture read through the complement is no picture at all.
  EXPECT_EQ(Shown(), kBlack);
}

TEST(UnscrambleFileTest, ComplementsEveryByte) {
  const fs::path dir = fs::temp_directory_path() / "velora-unscramble-test";
  fs::create_directories(dir);
  const std::string src = files::PathToU8(dir / "in"), dst = files::PathToU8(dir / "out");
  std::ofstream(files::U8Path(src), std::ios::binary) << std::string("\x00\xFF\x12\x80", 4);
  ASSERT_TRUE(UnscrambleFile(src, dst));
  EXPECT_EQ(files::ReadWholeFile(dst), std::string("\xFF\x00\xED\x7F", 4));
  EXPECT_FALSE(UnscrambleFile(files::PathToU8(dir / "missing"), dst));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velora::slideshow
