// The show with folder entries and with the navigation keys, on the headless backend:
// the frames on screen against the pictures the settings and the keys call for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "host/media_lists.h"
#include "platform/log.h"
#include "slideshow/fullscreen_form.h"
#include "slideshow/picture_runner.h"
#include "slideshow/saver_fixture.h"

namespace velora::slideshow {
namespace {

namespace fs = std::filesystem;
using platform::InputEvent;
using platform::InputKind;

constexpr std::int32_t kW = 64, kH = 48;
constexpr std::uint32_t kBlack = 0x000000;
// Colours 0x00BBGGRR of the test pictures.
constexpr std::uint32_t kColors[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF,
                                     0xFF00FF, 0xFFFF00, 0x808080, 0x4080C0};
constexpr int kColorCount = 8;

constexpr std::int32_t kSpace = 32, kPageUp = 33, kPageDown = 34, kLeft = 37, kRight = 39;

InputEvent Key(std::int32_t key) {
  return InputEvent{InputKind::kKeyDown, key};
}

class LogLines final : public platform::LogSink {
 public:
  explicit LogLines(std::vector<std::string>& lines) : lines_(lines) {}
  void Write(std::string_view line) override { lines_.emplace_back(line); }

 private:
  std::vector<std::string>& lines_;
};

// A show on a 64 x 48 monitor, pictures in order, one second each, the instant style 0,
// no exit condition (so any key that is not taken ends it).
class FolderShowTest : public testing::SaverFixture {
 protected:
  FolderShowTest() {
    windows().set_monitors({{platform::PixelRect{0, 0, kW, kH}, true}});
    host::TSaverSetting& s = settings();
    s.MouseMove = s.MousePress = s.KeyboardPress = s.ShowCursor = s.OnlyEscKeyExit = false;
    s.ImageSequence = 0;
    s.ImageInterval = 1;
    s.EffectSpeed2 = 1;
    s.AllowedEffects.reset();
    s.Position = 0;
  }
  ~FolderShowTest() override {
    form_.reset();
    platform::SetLogSink(nullptr);
  }

  // Picture `color` (an index into kColors) at `relative` under the test's folder.
  void Picture(const std::string& relative, int color) {
    const fs::path p = dir_ / fs::path(relative).make_preferred();
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << testing::BmpBytes(kW, kH, kColors[color]);
  }
  // The entry of a folder under the test's folder, ending in the delimiter.
  std::string FolderEntry(const std::string& relative) {
    const fs::path p = dir_ / fs::path(relative).make_preferred();
    return files::PathToU8(p) + context_.conventions().path_delimiter;
  }
  std::string FileEntry(const std::string& relative) {
    return files::PathToU8(dir_ / fs::path(relative).make_preferred());
  }

  void Start(ShowHooks hooks = {}) {
    form_ = std::make_unique<TFullscreenForm>(context_, std::move(hooks));
    form_->Show();
  }
  std::uint32_t Shown() {
    return static_cast<platform::headless::HeadlessWindow&>(form_->window())
        .PresentedPixel(kW / 2, kH / 2);
  }
  // The index in kColors of the picture on screen, -1 for none of them.
  int ShownIndex() {
    const std::uint32_t c = Shown();
    for (int i = 0; i < kColorCount; ++i)
      if (kColors[i] == c) return i;
    return -1;
  }
  // Starts the show and records the picture on screen in the middle of each of `n`
  // one-second periods.
  std::vector<int> Sequence(int n) {
    Start();
    return More(n);
  }
  std::vector<int> More(int n) {
    std::vector<int> seen;
    if (!started_) loop().RunFor(600);
    started_ = true;
    for (int i = 0; i < n; ++i) {
      seen.push_back(ShownIndex());
      loop().RunFor(1000);
    }
    return seen;
  }
  void Press(std::int32_t key) {
    loop().Inject(Key(key));
    loop().RunFor(1);
  }
  TRunVelorscreen& runner() { return *form_->RunScreen(); }
  void CaptureLog() { platform::SetLogSink(std::make_unique<LogLines>(log_)); }
  bool Logged(std::string_view subject_part, std::string_view reason) const {
    for (const std::string& line : log_)
      if (line.find(subject_part) != std::string::npos && line.find(reason) != std::string::npos)
        return true;
    return false;
  }

  std::unique_ptr<TFullscreenForm> form_;
  std::vector<std::string> log_;
  bool started_ = false;
};

// ---- Folder entries ----------------------------------------------------------------

// The pictures in sorted order, the folder's own first, then each sub-folder's; a file
// that is no picture by its name is passed over, though its bytes would decode.
TEST_F(FolderShowTest, AFolderShowsItsPicturesSortedWithItsSubFolders) {
  Picture("pics/b.bmp", 1);
  Picture("pics/A.bmp", 0);
  Picture("pics/sub/c.bmp", 2);
  Picture("pics/sub/deeper/d.bmp", 3);
  Picture("pics/bitmap.txt", 4);
  settings().PictureList = {FolderEntry("pics")};
  EXPECT_EQ(Sequence(9), (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0}));
}

TEST_F(FolderShowTest, WithoutSubFoldersOnlyTheFoldersOwnPictures) {
  Picture("pics/b.bmp", 1);
  Picture("pics/a.bmp", 0);
  Picture("pics/sub/c.bmp", 2);
  settings().PictureSubfolders = false;
  settings().PictureList = {FolderEntry("pics")};
  EXPECT_EQ(Sequence(5), (std::vector<int>{0, 1, 0, 1, 0}));
}

// A folder stands in the list's order for its pictures, between the files around it.
TEST_F(FolderShowTest, AFolderTakesItsPlaceInTheList) {
  Picture("x.bmp", 5);
  Picture("pics/a.bmp", 0);
  Picture("pics/b.bmp", 1);
  Picture("y.bmp", 6);
  settings().PictureList = {FileEntry("x.bmp"), FolderEntry("pics"), FileEntry("y.bmp")};
  EXPECT_EQ(Sequence(6), (std::vector<int>{5, 0, 1, 6, 5, 0}));
  EXPECT_EQ(ShownIndex(), 1);
  EXPECT_EQ(runner().CurrentIndex, 2);  // b's place among the show's pictures
}

TEST_F(FolderShowTest, MissingAndEmptyFoldersAreLoggedAndSkipped) {
  CaptureLog();
  Picture("x.bmp", 5);
  fs::create_directories(dir_ / "empty");
  std::ofstream(dir_ / "empty" / "notes.txt") << "no picture";
  settings().PictureList = {FolderEntry("gone"), FolderEntry("empty"), FileEntry("x.bmp")};
  EXPECT_EQ(Sequence(3), (std::vector<int>{5, 5, 5}));
  EXPECT_TRUE(Logged("gone", "folder not found"));
  EXPECT_TRUE(Logged("empty", "the folder holds no pictures"));
}

// A show whose only entry is an empty folder is a show without pictures: nothing is
// shown, not even the splash, and no change is tried again.
TEST_F(FolderShowTest, OnlyAnEmptyFolderIsAShowWithoutPictures) {
  fs::create_directories(dir_ / "empty");
  settings().PictureList = {FolderEntry("empty")};
  settings().ShowSplash = true;
  settings().SplashImage = FileEntry("splash.bmp");
  Picture("splash.bmp", 6);
  Start();
  loop().RunFor(5000);
  EXPECT_EQ(Shown(), kBlack);
  EXPECT_TRUE(runner().FirstTick);
  EXPECT_FALSE(runner().PictureTimer().Enabled());
}

// At the end of each pass the folder is listed again: a picture added meanwhile comes
// in its sorted place, a removed one is gone.
TEST_F(FolderShowTest, EachPassListsTheFolderAgain) {
  Picture("pics/a.bmp", 0);
  Picture("pics/c.bmp", 2);
  settings().PictureList = {FolderEntry("pics")};
  EXPECT_EQ(Sequence(1), (std::vector<int>{0}));  // a, and c is on screen now
  Picture("pics/b.bmp", 1);
  fs::remove(dir_ / "pics" / "a.bmp");
  EXPECT_EQ(More(4), (std::vector<int>{2, 1, 2, 1}));
  EXPECT_EQ(runner().Sequence().Listings(), 3);
}

// Intelligent random over a folder: every picture once per pass, and the next pass in
// the same order.
TEST_F(FolderShowTest, IntelligentRandomShowsEachPictureOncePerPass) {
  for (int i = 0; i < 6; ++i) Picture("pics/p" + std::to_string(i) + ".bmp", i);
  settings().ImageSequence = 2;
  settings().PictureList = {FolderEntry("pics")};
  host::ShuffleSequencedLists(context_);
  const std::vector<int> seen = Sequence(12);
  EXPECT_EQ(std::set<int>(seen.begin(), seen.begin() + 6), (std::set<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(std::vector<int>(seen.begin() + 6, seen.end()),
            std::vector<int>(seen.begin(), seen.begin() + 6));
}

TEST_F(FolderShowTest, ShuffleOverAFolderNeverShowsOneTwiceRunning) {
  for (int i = 0; i < 3; ++i) Picture("pics/p" + std::to_string(i) + ".bmp", i);
  settings().ImageSequence = 1;
  settings().PictureList = {FolderEntry("pics")};
  const std::vector<int> seen = Sequence(30);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << i;
  EXPECT_EQ(std::set<int>(seen.begin(), seen.end()), (std::set<int>{0, 1, 2}));
}

// ---- Navigation keys ---------------------------------------------------------------

class NavigationTest : public FolderShowTest {
 protected:
  NavigationTest() {
    settings().NavigationKeys = true;
    for (int i = 0; i < 4; ++i) Picture("p" + std::to_string(i) + ".bmp", i);
    for (int i = 0; i < 4; ++i)
      settings().PictureList.push_back(FileEntry("p" + std::to_string(i) + ".bmp"));
    settings().ImageInterval = 2;
  }
};

// Paused, the picture stays for two intervals and more; resumed, it stays one interval
// from the resume.
TEST_F(NavigationTest, SpacePausesAndResumes) {
  Start();
  loop().RunFor(600);
  ASSERT_EQ(ShownIndex(), 0);
  Press(kSpace);
  EXPECT_TRUE(runner().Paused());
  for (int i = 0; i < 10; ++i) {
    loop().RunFor(500);
    EXPECT_EQ(ShownIndex(), 0) << i;  // five seconds: two intervals and a half
  }
  EXPECT_FALSE(form_->Closed());
  Press(kSpace);
  EXPECT_FALSE(runner().Paused());
  loop().RunFor(1900);
  EXPECT_EQ(ShownIndex(), 0);
  loop().RunFor(200);
  EXPECT_EQ(ShownIndex(), 1);
}

// Right (or Page Down) shows the next picture at once, with its transition; Left (or
// Page Up) the one before, back through what was shown and forward again.
TEST_F(NavigationTest, RightAndLeftMoveThroughTheHistory) {
  Start();
  loop().RunFor(600);
  std::vector<int> seen{ShownIndex()};
  for (const std::int32_t key :
       {kRight, kPageDown, kLeft, kPageUp, kLeft, kRight, kRight, kRight, kRight}) {
    Press(key);
    seen.push_back(ShownIndex());
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 1, 0, 0, 1, 2, 3, 0}));
  EXPECT_FALSE(form_->Closed());
  // The picture shown by a key stays its whole interval.
  loop().RunFor(1900);
  EXPECT_EQ(ShownIndex(), 0);
  loop().RunFor(200);
  EXPECT_EQ(ShownIndex(), 1);
}

// Right shows the next picture's pixels within one transition: a wipe at the slowest
// speed (100 frames 30 ms apart) has the new picture on screen once it has run.
TEST_F(NavigationTest, RightShowsTheNextPictureWithinOneTransition) {
  settings().AllowedEffects.set(1);
  settings().EffectSpeed2 = 5;
  settings().ImageInterval = 60;
  Start();
  loop().RunFor(100 + 100 * 31);
  ASSERT_EQ(ShownIndex(), 0);
  const std::uint32_t pressed = loop().TickCount();
  loop().Inject(Key(kRight));
  loop().RunFor(1);
  EXPECT_EQ(runner().ShowControl().Style(), 1);
  EXPECT_EQ(ShownIndex(), 1);
  EXPECT_LE(loop().TickCount() - pressed, 100u * 31u);
}

// A key during a transition acts when it has ended: the transition runs to its end (a
// stopped one would raise no completion), then the next picture comes; of two keys in
// one transition the last counts.
TEST_F(NavigationTest, AKeyDuringATransitionActsWhenItHasEnded) {
  settings().AllowedEffects.set(1);
  settings().EffectSpeed2 = 5;
  settings().ImageInterval = 60;
  Start();
  std::vector<std::int32_t> completed;  // CurrentIndex at each transition's end
  auto& control = runner().ShowControl();
  control.OnComplete = [&, complete = control.OnComplete](transitions::TCustomVelorscreen& c) {
    completed.push_back(runner().CurrentIndex);
    complete(c);
  };
  loop().RunFor(100 + 100 * 31);
  ASSERT_EQ(completed, std::vector<std::int32_t>{0});
  // The change to picture 1 starts a minute on; two keys come while its transition
  // runs (it takes three seconds).
  const std::uint32_t change = loop().TickCount() + 60000;
  loop().InjectAt(change + 1000, Key(kRight));
  loop().InjectAt(change + 1500, Key(kPageDown));
  loop().RunFor(60000 + 3 * 100 * 31);
  EXPECT_EQ(completed, (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(ShownIndex(), 2);
  loop().RunFor(100 * 31);
  EXPECT_EQ(completed, (std::vector<std::int32_t>{0, 1, 2}));  // one change, not two
}

TEST_F(NavigationTest, LeftAtTheStartDoesNothing) {
  Start();
  loop().RunFor(600);
  Press(kLeft);
  EXPECT_EQ(ShownIndex(), 0);
  EXPECT_FALSE(form_->Closed());
}

// Any key but the navigation keys ends the show, as the exit settings say; without
// NavigationKeys, Right does too.
struct OtherKeyCase {
  const char* name;
  bool navigation;
  std::int32_t key;
  bool closes;
};

void PrintTo(const OtherKeyCase& c, std::ostream* os) {
  *os << c.name;
}

class OtherKeyTest : public NavigationTest, public ::testing::WithParamInterface<OtherKeyCase> {};

TEST_P(OtherKeyTest, EndsTheShowUnlessItNavigates) {
  settings().NavigationKeys = GetParam().navigation;
  Start();
  loop().RunFor(600);
  Press(GetParam().key);
  EXPECT_EQ(form_->Closed(), GetParam().closes);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OtherKeyTest,
    ::testing::Values(OtherKeyCase{"RightNavigates", true, kRight, false},
                      OtherKeyCase{"SpacePauses", true, kSpace, false},
                      OtherKeyCase{"EnterEnds", true, 13, true},
                      OtherKeyCase{"DownEnds", true, 40, true},
                      OtherKeyCase{"LetterEnds", true, 'A', true},
                      OtherKeyCase{"RightEndsWithoutTheSetting", false, kRight, true},
                      OtherKeyCase{"SpaceEndsWithoutTheSetting", false, kSpace, true}));

// While the news windows are up they keep their keys: Right moves the feed, not the
// picture, and Space pauses the news, not the show.
TEST_F(NavigationTest, TheNewsKeepsItsKeys) {
  std::vector<std::int32_t> news_keys;
  ShowHooks hooks;
  hooks.NewsKeyDown = [&](std::int32_t key) {
    news_keys.push_back(key);
    return key == 13 || key == kSpace || (key >= 37 && key <= 40);
  };
  Start(std::move(hooks));
  loop().RunFor(600);
  Press(kRight);
  Press(kSpace);
  EXPECT_EQ(ShownIndex(), 0);
  EXPECT_FALSE(runner().Paused());
  EXPECT_EQ(news_keys, (std::vector<std::int32_t>{kRight, kSpace}));
  // Page Down is not a news key: the show takes it.
  Press(kPageDown);
  EXPECT_EQ(ShownIndex(), 1);
}

// Inside a daemon's window input is the daemon's: no key reaches the show.
TEST_F(NavigationTest, InADaemonsWindowTheKeysAreNotTheShows) {
  context_.run.DaemonMode = true;
  context_.run.DaemonWindow = 0x5000;
  windows().AddForeignWindow(0x5000, {0, 0, kW, kH});
  Start();
  loop().RunFor(600);
  ASSERT_EQ(ShownIndex(), 0);
  Press(kRight);
  Press(kSpace);
  EXPECT_EQ(ShownIndex(), 0);
  EXPECT_FALSE(runner().Paused());
  loop().RunFor(2000);
  EXPECT_EQ(ShownIndex(), 1);
}

// A picture that vanished meanwhile is passed over going back too.
TEST_F(NavigationTest, LeftPassesOverAPictureThatIsGone) {
  Start();
  loop().RunFor(600);
  Press(kRight);
  Press(kRight);
  ASSERT_EQ(ShownIndex(), 2);
  fs::remove(dir_ / "p1.bmp");
  Press(kLeft);
  EXPECT_EQ(ShownIndex(), 0);
}

// Folder pictures navigate like any others.
TEST_F(NavigationTest, RightWalksAFolder) {
  settings().PictureList = {FolderEntry("pics")};
  Picture("pics/b.bmp", 5);
  Picture("pics/a.bmp", 4);
  Start();
  loop().RunFor(600);
  EXPECT_EQ(ShownIndex(), 4);
  Press(kRight);
  EXPECT_EQ(ShownIndex(), 5);
  Press(kLeft);
  EXPECT_EQ(ShownIndex(), 4);
}

}  // namespace
}  // namespace velora::slideshow
