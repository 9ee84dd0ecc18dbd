// Tests of the transition control: the frame loop, threading, painting and events.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "transitions/blit.h"
#include "transitions/velorscreen.h"

namespace velora::transitions {
namespace {

// A host with a virtual clock and a task queue. Waiting for messages advances the
// clock instead of sleeping, so a non-threaded transition runs at full speed; tasks
// posted by the animation thread are run by Pump().
class TestHost : public ControlHost {
 public:
  TestHost() : surface_(800, 800) { surface_.Fill(kParent); }

  static constexpr TColor kParent = 0x123456;

  std::uint32_t TickCount() override { return clock_; }

  void ProcessMessages(std::uint32_t max_wait_ms) override {
    ++waits_;
    if (RunPending() == 0) clock_ += max_wait_ms;
    if (on_wait_) {
      auto hook = on_wait_;
      hook();
    }
  }

  void PostToMainThread(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    posted_.notify_all();
  }

  void InvalidateRect(const Rect& rect) override { invalid_.push_back(rect); }
  void Update() override {
    ++updates_;
    if (control_) control_->HandlePaint();
  }
  BitmapView Surface() override { return surface_.View(); }
  void ReportError(std::string_view what, std::string_view reason) override {
    errors_.push_back(std::string(what) + ": " + std::string(reason));
  }

  // Runs posted tasks until `done` holds or the real time runs out.
  bool PumpUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (tasks_.empty() && !posted_.wait_until(lock, end, [&] { return !tasks_.empty(); }))
        return done();
      lock.unlock();
      RunPending();
    }
    return true;
  }

  int RunPending() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& t : tasks) t();
    return static_cast<int>(tasks.size());
  }

  TCustomVelorscreen* control_ = nullptr;
  std::function<void()> on_wait_;
  std::uint32_t clock_ = 1000;
  int waits_ = 0;
  int updates_ = 0;
  std::vector<Rect> invalid_;
  std::vector<std::string> errors_;
  Bitmap surface_;

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

Bitmap Solid(std::int32_t w, std::int32_t h, TColor c) {
  Bitmap b(w, h);
  b.Fill(c);
  return b;
}

constexpr TColor kOld = 0x0000FF;  // red
constexpr TColor kNew = 0x00FF00;  // green

// A control as the show sets it up: client 200x100, centred, not threaded, and showing
// an old picture (put on screen by an instant style 0 transition).
class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = std::make_unique<TVelorscreen>(host_);
    host_.control_ = control_.get();
    control_->SetAutoSize(false);
    control_->SetBounds(0, 0, 200, 100);
    control_->SetCenter(true);
    control_->SetBgMode(TBackgroundMode::bmNone);
    control_->SetThreaded(false);
    control_->Color = 0x000000;
    control_->OnProgress = [this](TCustomVelorscreen& c) { progress_.push_back(c.Progress()); };
    control_->OnComplete = [this](TCustomVelorscreen&) { ++completes_; };
  }

  void ShowOld() {
    control_->SetPicture(Solid(200, 100, kOld));
    control_->SetStyle(0);
    control_->Execute();
    control_->HandlePaint();
    progress_.clear();
    completes_ = 0;
  }

  std::vector<std::int32_t> Range(int from, int to, int step) {
    std::vector<std::int32_t> v;
    if (step > 0)
      for (int p = from; p <= to; p += step) v.push_back(p);
    else
      for (int p = from; p >= to; p += step) v.push_back(p);
    return v;
  }

  TestHost host_;
  std::unique_ptr<TVelorscreen> control_;
  std::vector<std::int32_t> progress_;
  int completes_ = 0;
};

TEST_F(ControlTest, InitialValues) {
  TVelorscreen c(host_);
  EXPECT_EQ(c.Style(), 101);
  EXPECT_EQ(c.Step(), 4);
  EXPECT_EQ(c.Delay(), 30);
  EXPECT_TRUE(c.Threaded());
  EXPECT_TRUE(c.AutoSize());
  EXPECT_EQ(c.BgMode(), TBackgroundMode::bmTiled);
  EXPECT_FALSE(c.Center() || c.Stretch() || c.StretchFine() || c.Reverse() || c.Manual());
  EXPECT_EQ(c.Width(), 100);
  EXPECT_EQ(c.Height(), 100);
  EXPECT_EQ(c.Progress(), 0);
  EXPECT_FALSE(c.Busy());
}

TEST_F(ControlTest, StepIsClamped) {
  for (auto [set, stored] : {std::pair{0, 1}, {250, 100}, {7, 7}, {100, 100}}) {
    control_->SetStep(set);
    EXPECT_EQ(control_->Step(), stored) << set;
  }
}

struct SequenceCase {
  int step;
  bool reverse;
  std::vector<std::int32_t> expected;
};

class SequenceTest : public ControlTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(SequenceTest, ProgressValuesAndOneCompletion) {
  ShowOld();  // the control now stands at progress 100
  control_->SetStep(GetParam().step);
  control_->SetReverse(GetParam().reverse);
  control_->SetStyle(5);
  control_->SetPicture(Solid(200, 100, kNew));
  control_->Execute();
  EXPECT_EQ(progress_, GetParam().expected);
  EXPECT_EQ(completes_, 1);
  EXPECT_FALSE(control_->Busy());
  // Forward ends on the new picture, reverse on the old image.
  const TColor last = GetParam().reverse ? kOld : kNew;
  EXPECT_EQ(control_->ScreenBitmap().PixelColor(0, 0), last);
  EXPECT_EQ(control_->ScreenBitmap().PixelColor(199, 99), last);
}

std::vector<std::int32_t> Forward(int step) {
  std::vector<std::int32_t> v{0};
  for (int p = step; p < 100; p += step) v.push_back(p);
  v.push_back(100);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SequenceTest,
    ::testing::Values(SequenceCase{4, false, Forward(4)}, SequenceCase{6, false, Forward(6)},
                      // Reverse from 100: the first frame needs no change of progress.
                      SequenceCase{4, true,
                                   [] {
                                     std::vector<std::int32_t> v;
                                     for (int p = 96; p >= 0; p -= 4) v.push_back(p);
                                     return v;
                                   }()},
                      SequenceCase{100, false, {0, 100}}));

TEST_F(ControlTest, FirstTransitionStartsWithoutAFrameForZero) {
  control_->SetStyle(5);
  control_->SetPicture(Solid(200, 100, kNew));
  control_->Execute();
  EXPECT_EQ(progress_, Range(4, 100, 4));
  EXPECT_EQ(completes_, 1);
}

TEST_F(ControlTest, ExecuteWhileBusyOrWithoutPictureDoesNothing) {
  control_->Execute();  // no picture
  EXPECT_FALSE(control_->Busy());
  EXPECT_TRUE(progress_.empty());

  ShowOld();
  control_->SetManual(true);
  control_->SetStyle(5);
  control_->SetPicture(Solid(200, 100, kNew));
  control_->Execute();
  ASSERT_TRUE(control_->Busy());
  const auto before = progress_;
  control_->Execute();
  EXPECT_EQ(progress_, before);
  EXPECT_EQ(completes_, 0);
}

TEST_F(ControlTest, SetProgressNeedsABusyControlAndANewValue) {
  control_->SetProgress(50);
  EXPECT_EQ(control_->Progress(), 0);
  EXPECT_TRUE(progress_.empty());

  control_->SetManual(true);
  control_->SetStyle(5);
  control_->SetPicture(Solid(200, 100, kNew));
  control_->Execute();
  control_->SetProgress(50);
  control_->SetProgress(50);
  control_->SetProgress(250);  // clamped
  EXPECT_EQ(progress_, (std::vector<std::int32_t>{50, 100}));
}

TEST_F(ControlTest, StopFromAHandlerDuringTheWaitEndsWithoutCompletion) {
  ShowOld();
  control_->SetStyle(5);
  control_->SetPicture(Solid(200, 100, kNew));
  host_.on_wait_ = [this] {
    if (control_->Progress() >= 40) control_->Stop();
  };
  control_->Execute();
  host_.on_wait_ = nullptr;
  EXPECT_FALSE(control_->Busy());
  EXPECT_EQ(completes_, 0);
  EXPECT_EQ(progress_.back(), 40);
  // A new transition may start at once.
  control_->SetPicture(Solid(200, 100, kOld));
  control_->Execute();
  EXPECT_EQ(completes_, 1);
}

TEST_F(ControlTest, TheLoopWaitsForTheDelayWithoutSpinning) {
  ShowOld();
  control_->SetStyle(5);
  control_->SetDelay(30);
  control_->SetPicture(Solid(200, 100, kNew));
  const std::uint32_t start = host_.clock_;
  control_->Execute();
  // 25 steps after the first frame, each waiting out more than the delay in one wait.
  EXPECT_GE(host_.clock_ - start, 24u * 30u);
  EXPECT_LE(host_.waits_, 24 * 2);
}

TEST_F(ControlTest, ManualThenAutomatic) {
  ShowOld();
  control_->SetManual(true);
  control_->SetStyle(5);  // reveal from the left: the left X columns show the new picture
  control_->SetPicture(Solid(200, 100, kNew));
  control_->Execute();
  EXPECT_TRUE(control_->Busy());
  // Switching Manual on while idle already reset the progress to 0: no first frame.
  EXPECT_TRUE(progress_.empty());
  control_->SetProgress(50);
  EXPECT_EQ(control_->ScreenBitmap().PixelColor(99, 50), kNew);
  EXPECT_EQ(control_->ScreenBitmap().PixelColor(100, 50), kOld);
  control_->SetManual(false);
  std::vector<std::int32_t> expected = Range(50, 98, 4);
  expected.push_back(100);
  EXPECT_EQ(progress_, expected);
  EXPECT_EQ(completes_, 1);
  EXPECT_FALSE(control_->Busy());
}

TEST_F(ControlTest, SettingManualWhileIdleResetsProgress) {
  ShowOld();
  EXPECT_EQ(control_->Progress(), 100);
  control_->SetManual(true);
  EXPECT_EQ(control_->Progress(), 0);
  control_->SetManual(false);
  control_->SetReverse(true);
  control_->SetManual(true);
  EXPECT_EQ(control_->Progress(), 100);
}

TEST_F(ControlTest, StyleZeroWithoutHandlerIsInstant) {
  ShowOld();
  control_->SetStyle(0);
  control_->SetPicture(Solid(200, 100, kNew));
  control_->Execute();
  // The drawing step itself moves the progress to 100, so the one frame reports 100.
  EXPECT_EQ(progress_, (std::vector<std::int32_t>{100}));
  EXPECT_EQ(completes_, 1);
  EXPECT_EQ(control_->ScreenBitmap().PixelColor(10, 10), kNew);
}

TEST_F(ControlTest, StyleZeroWithHandlerKeepsItsDrawingAndTakesEveryStep) {
  ShowOld();
  control_->SetStyle(0);
  int calls = 0;
  control_->OnCustomDraw = [&](TCustomVelorscreen&, Bitmap& picture, Bitmap& screen) {
    ++calls;
    EXPECT_EQ(picture.PixelColor(0, 0), kNew);
    FillRect(screen.View(), {0, 0, 10, 10}, 0xFFFFFF);
  };
  control_->OnAfterNewFrame = [&](TCustomVelorscreen& c, Bitmap&, Bitmap& screen) {
    if (c.Progress() > 0 && c.Progress() < 100) {
      EXPECT_EQ(screen.PixelColor(5, 5), 0xFFFFFFu);
      EXPECT_EQ(screen.PixelColor(50, 50), kOld);
    }
  };
  control_->SetPicture(Solid(200, 100, kNew));
  control_->Execute();
  EXPECT_EQ(progress_, Forward(4));
  EXPECT_EQ(calls, 26);
}

TEST_F(ControlTest, EventOrderOfAFrame) {
  ShowOld();
  std::string order;
  control_->OnBeforeNewFrame = [&](TCustomVelorscreen&, Bitmap&, Bitmap&) { order += "B"; };
  control_->OnAfterNewFrame = [&](TCustomVelorscreen&, Bitmap&, Bitmap&) { order += "A"; };
  control_->OnProgress = [&](TCustomVelorscreen&) { order += "P"; };
  control_->OnComplete = [&](TCustomVelorscreen&) { order += "C"; };
  control_->SetStep(50);
  control_->SetStyle(5);
  control_->SetPicture(Solid(200, 100, kNew));
  control_->Execute();
  EXPECT_EQ(order, "BAPBAPBAPC");  // 0, 50, 100, then completion
}

TEST_F(ControlTest, CentreCropsALargerPictureEqually) {
  control_->SetStyle(0);
  Bitmap picture(300, 160);
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 300; ++x)
      FillRect(picture.View(), {x, y, x + 1, y + 1}, MakeColor(x & 255, y, 0));
  control_->SetPicture(picture);
  control_->Execute();
  EXPECT_EQ(control_->ScreenRect(), (Rect{-50, -30, 250, 130}));
  control_->HandlePaint();
  // The client's top-left pixel shows picture pixel (50, 30).
  EXPECT_EQ(host_.surface_.PixelColor(0, 0), MakeColor(50, 30, 0));
  EXPECT_EQ(host_.surface_.PixelColor(199, 99), MakeColor(249, 129, 0));
}

TEST(FitRectTest, KeepsTheAspect) {
  EXPECT_EQ(TCustomVelorscreen::FitRectKeepAspect({0, 0, 400, 300}, {0, 0, 800, 800}),
            (Rect{0, 100, 800, 700}));
  EXPECT_EQ(TCustomVelorscreen::FitRectKeepAspect({0, 0, 100, 400}, {10, 10, 210, 210}),
            (Rect{85, 10, 135, 210}));
  // Small pictures are enlarged too.
  EXPECT_EQ(TCustomVelorscreen::FitRectKeepAspect({0, 0, 4, 3}, {0, 0, 8, 6}), (Rect{0, 0, 8, 6}));
}

TEST_F(ControlTest, StretchFineDrawsIntoTheFittedRectangle) {
  control_->SetBounds(0, 0, 800, 800);
  control_->SetCenter(false);
  control_->SetStretch(true);
  control_->SetStretchFine(true);
  control_->Color = 0x000000;
  control_->SetStyle(0);
  control_->SetPicture(Solid(400, 300, kNew));
  control_->Execute();
  control_->HandlePaint();
  EXPECT_EQ(host_.surface_.PixelColor(400, 99), 0x000000u);
  EXPECT_EQ(host_.surface_.PixelColor(400, 100), kNew);
  EXPECT_EQ(host_.surface_.PixelColor(0, 699), kNew);
  EXPECT_EQ(host_.surface_.PixelColor(799, 700), 0x000000u);
}

TEST_F(ControlTest, TiledBackground) {
  control_->SetBounds(0, 0, 250, 250);
  Bitmap tile(100, 100);
  tile.Fill(0x0000FF);
  FillRect(tile.View(), {0, 0, 1, 1}, 0xFFFFFF);  // marks each tile's corner
  control_->SetBgPicture(tile);
  control_->SetBgMode(TBackgroundMode::bmTiled);
  control_->HandlePaint();
  for (int ty = 0; ty < 3; ++ty)
    for (int tx = 0; tx < 3; ++tx)
      EXPECT_EQ(host_.surface_.PixelColor(tx * 100, ty * 100), 0xFFFFFFu) << tx << "," << ty;
  EXPECT_EQ(host_.surface_.PixelColor(249, 249), 0x0000FFu);
  EXPECT_EQ(host_.surface_.PixelColor(250, 250), TestHost::kParent);  // outside the control
}

TEST_F(ControlTest, TransparentColourLetsTheParentShowThrough) {
  control_->SetBounds(0, 0, 200, 100);
  control_->Color = 0x00FF00FF;
  control_->TransparentDraw = true;
  control_->TransparentColor = 0x00FF00FF;
  control_->SetStyle(0);
  control_->SetPicture(Solid(100, 50, kNew));
  control_->Execute();
  control_->HandlePaint();
  EXPECT_EQ(host_.surface_.PixelColor(100, 50), kNew);              // the centred picture
  EXPECT_EQ(host_.surface_.PixelColor(10, 10), TestHost::kParent);  // not covered: parent
}

TEST_F(ControlTest, OldImageComesFromWhatWasPainted) {
  ShowOld();
  control_->SetManual(true);
  control_->SetStyle(5);
  control_->SetPicture(Solid(200, 100, kNew));
  control_->Execute();
  EXPECT_EQ(control_->ScreenBitmap().PixelColor(150, 50), kOld);
}

// The first style of each family (drawing function) in the catalog.
std::vector<TShowStyle> OneStylePerKind() {
  std::vector<TShowStyle> styles;
  std::vector<DrawFn> seen;
  for (TShowStyle s = 1; s <= kStyleCount; ++s) {
    const TEffect* e = FindEffect(s);
    if (e == nullptr || std::find(seen.begin(), seen.end(), e->draw) != seen.end()) continue;
    seen.push_back(e->draw);
    styles.push_back(s);
  }
  return styles;
}

// What an effect keeps for a transition is made on a frame that needs it and goes when
// the transition ends, stopped or completed.
TEST_F(ControlTest, WhatAnEffectKeepsGoesWithItsTransition) {
  for (const bool stop : {false, true}) {
    ShowOld();
    control_->SetManual(true);
    control_->SetStyle(169);  // the dissolve keeps its threshold map
    control_->SetPicture(Solid(200, 100, kNew));
    control_->Execute();
    EXPECT_TRUE(control_->EffectState().Empty()) << "nothing before the first mixed frame";
    control_->SetProgress(50);
    EXPECT_FALSE(control_->EffectState().Empty());
    if (stop) {
      control_->Stop();
    } else {
      control_->SetManual(false);
    }
    EXPECT_FALSE(control_->Busy());
    EXPECT_TRUE(control_->EffectState().Empty()) << (stop ? "stopped" : "completed");
  }
}

// A picture handed over while a transition runs (smaller, in another colour) is the
// next one: the running transition ends on the picture it started with.
TEST_F(ControlTest, ATransitionEndsOnThePictureItStartedWith) {
  for (const TShowStyle style : OneStylePerKind()) {
    ShowOld();
    control_->SetManual(true);
    control_->SetStyle(style);
    control_->SetPicture(Solid(200, 100, kNew));
    control_->Execute();
    control_->SetProgress(50);
    control_->SetPicture(Solid(60, 40, 0xFF0000));
    control_->SetProgress(100);
    const Bitmap& screen = control_->ScreenBitmap();
    ASSERT_EQ(screen.Width(), 200) << style;
    for (auto [x, y] : {std::pair{0, 0}, {199, 0}, {100, 50}, {0, 99}, {199, 99}})
      EXPECT_EQ(screen.PixelColor(x, y), kNew) << style << " at " << x << "," << y;
    EXPECT_EQ(control_->Picture().Width(), 60) << style;
    control_->SetManual(false);
    control_->Stop();
  }
}

// What a drawing event paints on the picture it is given shows in the frames, whether
// the event was there from the start or set during the transition; the control's
// Picture stays as it was handed over.
TEST_F(ControlTest, DrawingOnTheEventsPictureShowsButLeavesThePictureAlone) {
  for (const bool from_start : {true, false}) {
    ShowOld();
    control_->OnBeforeNewFrame = nullptr;
    control_->SetManual(true);
    control_->SetStyle(5);
    control_->SetPicture(Solid(200, 100, kNew));
    const auto mark = [](TCustomVelorscreen&, Bitmap& picture, Bitmap&) {
      FillRect(picture.View(), {0, 0, 10, 10}, 0xFFFFFF);
    };
    if (from_start) control_->OnBeforeNewFrame = mark;
    control_->Execute();
    control_->SetProgress(40);
    if (!from_start) control_->OnBeforeNewFrame = mark;
    control_->SetProgress(100);
    EXPECT_EQ(control_->ScreenBitmap().PixelColor(5, 5), 0xFFFFFFu) << from_start;
    EXPECT_EQ(control_->ScreenBitmap().PixelColor(50, 50), kNew) << from_start;
    EXPECT_EQ(control_->Picture().PixelColor(5, 5), kNew) << from_start;
    control_->SetManual(false);
    control_->Stop();
  }
}

// After a transition the screen shows its last frame, through a new picture handed over
// while idle and a resize, until the next transition starts from it; a drawing event on
// the last frame stays in it.
TEST_F(ControlTest, TheLastFrameStaysOnTheScreenUntilTheNextTransition) {
  constexpr TColor kNext = 0xFF0000;  // blue
  constexpr TColor kMark = 0xFFFFFF;
  for (const bool marked : {false, true}) {
    control_->SetBounds(0, 0, 200, 100);
    ShowOld();
    if (marked) {
      control_->OnAfterNewFrame = [&](TCustomVelorscreen&, Bitmap&, Bitmap& screen) {
        FillRect(screen.View(), {0, 0, 10, 10}, kMark);
      };
    }
    control_->SetStyle(5);
    control_->SetPicture(Solid(200, 100, kNew));
    control_->Execute();
    ASSERT_FALSE(control_->Busy());
    control_->OnAfterNewFrame = nullptr;
    control_->SetPicture(Solid(200, 100, kNext));
    control_->SetBounds(0, 0, 240, 120);  // the frame is centred at (20, 10)
    control_->HandlePaint();
    const std::string name = marked ? "marked" : "plain";
    EXPECT_EQ(control_->ScreenBitmap().PixelColor(5, 5), marked ? kMark : kNew) << name;
    EXPECT_EQ(control_->ScreenBitmap().PixelColor(150, 50), kNew) << name;
    EXPECT_EQ(control_->PaintBuffer().PixelColor(25, 15), marked ? kMark : kNew) << name;
    EXPECT_EQ(control_->PaintBuffer().PixelColor(219, 109), kNew) << name;
    EXPECT_EQ(control_->PaintBuffer().PixelColor(5, 5), 0x000000u) << name;
    control_->SetBounds(0, 0, 200, 100);
    control_->HandlePaint();
    control_->SetManual(true);
    control_->Execute();
    control_->SetProgress(50);
    EXPECT_EQ(control_->ScreenBitmap().PixelColor(50, 50), kNext) << name;
    EXPECT_EQ(control_->ScreenBitmap().PixelColor(150, 50), kNew) << name;
    control_->SetManual(false);
    EXPECT_FALSE(control_->Busy());
    EXPECT_EQ(control_->ScreenBitmap().PixelColor(150, 50), kNext) << name;
  }
}

// Frames reserved ahead for the next transition (while idle, at the picture's size or a
// stale one, after a smaller picture, or during the transition before) change nothing
// shown: the screen keeps the last frame and the next transition starts from it.
TEST_F(ControlTest, FramesReservedAheadChangeNothingShown) {
  constexpr TColor kNext = 0xFF0000;  // blue
  enum class Reserve { kNone, kIdle, kDuringTheTransitionBefore };
  struct Case {
    const char* name;
    Reserve reserve;
    std::int32_t reserve_w, reserve_h;  // the size asked for
    std::int32_t shown_w, shown_h;      // the picture shown before the next, centred
  };
  const Case cases[] = {
      {"none", Reserve::kNone, 0, 0, 200, 100},
      {"idle", Reserve::kIdle, 200, 100, 200, 100},
      {"idle, a stale size", Reserve::kIdle, 60, 40, 200, 100},
      {"idle, after a smaller picture", Reserve::kIdle, 200, 100, 120, 60},
      {"during the transition before", Reserve::kDuringTheTransitionBefore, 200, 100, 120, 60},
  };
  for (const Case& c : cases) {
    ShowOld();
    control_->SetManual(true);
    control_->SetStyle(5);
    control_->SetPicture(Solid(c.shown_w, c.shown_h, kNew));
    control_->Execute();
    control_->SetProgress(50);
    if (c.reserve == Reserve::kDuringTheTransitionBefore)
      control_->ReserveTransitionFrames(c.reserve_w, c.reserve_h);
    control_->SetManual(false);
    ASSERT_FALSE(control_->Busy()) << c.name;
    if (c.reserve == Reserve::kIdle) control_->ReserveTransitionFrames(c.reserve_w, c.reserve_h);
    control_->HandlePaint();
    EXPECT_EQ(control_->ScreenBitmap().Width(), c.shown_w) << c.name;
    EXPECT_EQ(control_->ScreenBitmap().PixelColor(c.shown_w / 2, c.shown_h / 2), kNew) << c.name;
    EXPECT_EQ(control_->PaintBuffer().PixelColor(100, 50), kNew) << c.name;
    EXPECT_EQ(control_->PaintBuffer().PixelColor(5, 5), c.shown_w < 200 ? 0x000000u : kNew)
        << c.name;
    control_->SetPicture(Solid(200, 100, kNext));
    control_->SetManual(true);
    control_->Execute();
    EXPECT_EQ(control_->ScreenBitmap().PixelColor(150, 50), kNew) << c.name;
    control_->SetProgress(50);
    // The left half shows the next picture, the right half what was on the screen.
    for (auto [x, y] : {std::pair{10, 10}, {50, 50}, {90, 90}})
      EXPECT_EQ(control_->ScreenBitmap().PixelColor(x, y), kNext) << c.name << " " << x << "," << y;
    EXPECT_EQ(control_->ScreenBitmap().PixelColor(150, 50), kNew) << c.name;
    EXPECT_EQ(control_->ScreenBitmap().PixelColor(190, 90), c.shown_w < 200 ? 0x000000u : kNew)
        << c.name;
    control_->SetManual(false);
    EXPECT_EQ(control_->ScreenBitmap().PixelColor(150, 50), kNext) << c.name;
    EXPECT_EQ(control_->ScreenBitmap().PixelColor(190, 90), kNext) << c.name;
  }
}

// A control painting straight into its host's surface shows exactly what one painting
// through its buffer shows: around a smaller centred picture, over each kind of
// background, through a transition's frames. An overlay drawn over the surface is
// removed by RepaintArea and does not get into the next transition's old image.
TEST(StraightPaintTest, ShowsWhatThePaintBufferShows) {
  Bitmap tile(30, 20);
  for (std::int32_t y = 0; y < 20; ++y)
    for (std::int32_t x = 0; x < 30; ++x)
      FillRect(tile.View(), {x, y, x + 1, y + 1}, MakeColor(8 * x, 12 * y, 200));
  const TBackgroundMode modes[] = {TBackgroundMode::bmNone, TBackgroundMode::bmTiled,
                                   TBackgroundMode::bmCentered, TBackgroundMode::bmStretched};
  constexpr TColor kOverlay = 0xFFFFFF;
  for (const TBackgroundMode mode : modes) {
    const std::string name = "background mode " + std::to_string(static_cast<int>(mode));
    TestHost buffered_host, straight_host;
    TVelorscreen buffered(buffered_host), straight(straight_host);
    buffered_host.control_ = &buffered;
    straight_host.control_ = &straight;
    straight.PaintStraightToSurface = true;
    for (TVelorscreen* c : {&buffered, &straight}) {
      c->SetAutoSize(false);
      c->SetBounds(10, 20, 200, 100);
      c->SetCenter(true);
      c->SetThreaded(false);
      c->Color = 0x336699;
      c->SetBgMode(mode);
      if (mode != TBackgroundMode::bmNone) c->SetBgPicture(tile);
      c->SetPicture(Solid(120, 60, kOld));
      c->SetStyle(0);
      c->Execute();
      c->HandlePaint();
    }
    const auto same = [&](const std::string& when) {
      const Bitmap& a = buffered_host.surface_;
      const Bitmap& b = straight_host.surface_;
      std::int32_t differing = 0;
      for (std::int32_t y = 0; y < a.Height(); ++y)
        differing += !std::equal(a.Row(y), a.Row(y) + 3 * a.Width(), b.Row(y));
      EXPECT_EQ(differing, 0) << name << ", " << when << ": rows differing";
    };
    EXPECT_TRUE(straight.PaintBuffer().Empty()) << name;
    same("the first picture");
    // The picture's centre and the colour or background at the control's corner.
    EXPECT_EQ(straight_host.surface_.PixelColor(110, 70), kOld) << name;
    EXPECT_EQ(straight_host.surface_.PixelColor(10, 20),
              mode == TBackgroundMode::bmNone || mode == TBackgroundMode::bmCentered
                  ? 0x336699u
                  : tile.PixelColor(0, 0))
        << name;

    // An overlay over part of the control, then the area composed again.
    const Rect overlay{40, 30, 180, 60};
    FillRect(straight_host.surface_.View(), overlay, kOverlay);
    EXPECT_TRUE(straight.RepaintArea(overlay)) << name;
    EXPECT_FALSE(straight.RepaintArea({0, 0, 50, 50})) << name << ": outside the control";
    EXPECT_FALSE(buffered.RepaintArea(overlay)) << name;
    same("the overlay's area composed again");

    // The overlay is there again when the next transition starts.
    FillRect(straight_host.surface_.View(), overlay, kOverlay);
    for (TVelorscreen* c : {&buffered, &straight}) {
      c->SetManual(true);
      c->SetStyle(5);
      c->SetPicture(Solid(200, 100, kNew));
      c->Execute();
    }
    for (const std::int32_t progress : {25, 50, 100}) {
      for (TVelorscreen* c : {&buffered, &straight}) {
        c->SetProgress(progress);
        c->HandlePaint();
      }
      same("progress " + std::to_string(progress));
    }
    EXPECT_EQ(straight_host.surface_.PixelColor(200, 35), kNew) << name;
    for (TVelorscreen* c : {&buffered, &straight}) c->SetManual(false);
    // Drawn through the buffer when the parent must show through.
    straight.TransparentDraw = true;
    straight.HandlePaint();
    EXPECT_FALSE(straight.PaintBuffer().Empty()) << name;
  }
}

TEST_F(ControlTest, ClearEmptiesTheScreenUnlessBusy) {
  ShowOld();
  control_->Clear();
  EXPECT_TRUE(control_->ScreenBitmap().Empty());
  control_->HandlePaint();
  EXPECT_EQ(host_.surface_.PixelColor(100, 50), 0x000000u);  // only the colour
}

TEST_F(ControlTest, ThreadedTransitionRunsToCompletion) {
  ShowOld();
  control_->SetThreaded(true);
  control_->SetDelay(1);
  control_->SetStep(10);
  control_->SetStyle(5);
  control_->SetPicture(Solid(200, 100, kNew));
  control_->Execute();
  EXPECT_TRUE(control_->Busy());  // returns at once
  ASSERT_TRUE(host_.PumpUntil([&] { return completes_ > 0; }));
  EXPECT_EQ(progress_, Forward(10));
  EXPECT_FALSE(control_->Busy());
  EXPECT_EQ(completes_, 1);
}

TEST_F(ControlTest, ThreadedStopStillCompletes) {
  ShowOld();
  control_->SetThreaded(true);
  control_->SetDelay(5);
  control_->SetStep(1);
  control_->SetStyle(5);
  control_->SetPicture(Solid(200, 100, kNew));
  control_->Execute();
  ASSERT_TRUE(host_.PumpUntil([&] { return control_->Progress() >= 3; }));
  control_->Stop();
  EXPECT_TRUE(control_->Busy());  // until the thread has ended
  ASSERT_TRUE(host_.PumpUntil([&] { return !control_->Busy(); }));
  EXPECT_EQ(completes_, 1);
  EXPECT_LT(control_->Progress(), 100);
}

TEST_F(ControlTest, ThreadedManualSwitchEndsTheThreadAndKeepsTheTransition) {
  ShowOld();
  control_->SetThreaded(true);
  control_->SetDelay(2);
  control_->SetStep(1);
  control_->SetStyle(5);
  control_->SetPicture(Solid(200, 100, kNew));
  control_->Execute();
  ASSERT_TRUE(host_.PumpUntil([&] { return control_->Progress() >= 2; }));
  control_->SetManual(true);
  host_.PumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(control_->Busy());
  const auto at = control_->Progress();
  host_.PumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(control_->Progress(), at);
  control_->SetDelay(1);
  control_->SetStep(20);
  control_->SetManual(false);
  ASSERT_TRUE(host_.PumpUntil([&] { return completes_ > 0; }));
  EXPECT_EQ(control_->Progress(), 100);
}

// A step of the animation thread that throws is skipped: the host hears what failed and
// why, and the transition goes on to its end.
TEST_F(ControlTest, ThreadedFailingStepIsReportedAndSkipped) {
  ShowOld();
  control_->SetThreaded(true);
  control_->SetDelay(1);
  control_->SetStep(10);
  control_->SetStyle(5);
  control_->SetPicture(Solid(200, 100, kNew));
  control_->OnProgress = [this](TCustomVelorscreen& c) {
    progress_.push_back(c.Progress());
    if (c.Progress() == 30) throw std::runtime_error("the handler failed");
  };
  control_->Execute();
  ASSERT_TRUE(host_.PumpUntil([&] { return completes_ > 0; }));
  EXPECT_EQ(progress_, Forward(10));
  EXPECT_EQ(host_.errors_,
            std::vector<std::string>{"a step of the animation thread: the handler failed"});
}

TEST_F(ControlTest, DestroyedWhileTheThreadRuns) {
  ShowOld();
  control_->SetThreaded(true);
  control_->SetDelay(1);
  control_->SetStep(1);
  control_->SetStyle(5);
  control_->SetPicture(Solid(200, 100, kNew));
  control_->Execute();
  ASSERT_TRUE(host_.PumpUntil([&] { return control_->Progress() >= 2; }));
  host_.control_ = nullptr;
  control_.reset();
  // Steps and the end notice that were still queued reach nothing.
  host_.PumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(completes_, 0);
}

TEST_F(ControlTest, DestroyedByAHandlerDuringTheWait) {
  ShowOld();
  control_->SetStyle(5);
  control_->SetPicture(Solid(200, 100, kNew));
  host_.on_wait_ = [this] {
    if (control_ && control_->Progress() >= 20) {
      host_.control_ = nullptr;
      control_.reset();
    }
  };
  // Execute runs the loop; the control is destroyed under it and the loop returns.
  TVelorscreen* raw = control_.get();
  raw->Execute();
  host_.on_wait_ = nullptr;
  EXPECT_EQ(control_, nullptr);
  EXPECT_EQ(completes_, 0);
}

TEST_F(ControlTest, FramesInvalidateOnlyTheirArea) {
  ShowOld();
  control_->SetManual(true);
  control_->SetStyle(5);
  control_->SetPicture(Solid(200, 100, kNew));
  control_->Execute();
  host_.invalid_.clear();
  control_->SetProgress(50);
  ASSERT_FALSE(host_.invalid_.empty());
  EXPECT_EQ(host_.invalid_.back(), (Rect{0, 0, 100, 100}));
  // Moving back invalidates the whole frame first.
  host_.invalid_.clear();
  control_->SetProgress(25);
  EXPECT_EQ(host_.invalid_.front(), (Rect{0, 0, 200, 100}));
}

}  // namespace
}  // namespace velora::transitions
