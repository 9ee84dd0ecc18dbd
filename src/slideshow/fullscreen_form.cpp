// The show window: its input handling, the exit conditions and the end of the show.
#include "slideshow/fullscreen_form.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "common/random.h"
#include "host/password.h"
#include "platform/log.h"
#include "slideshow/multi_screen_form.h"

namespace velora::slideshow {
namespace {

constexpr std::int32_t VK_RETURN = 13;
constexpr std::int32_t VK_ESCAPE = 27;
constexpr std::int32_t VK_SPACE = 32;
constexpr std::int32_t VK_PRIOR = 33;  // Page Up
constexpr std::int32_t VK_NEXT = 34;   // Page Down
constexpr std::int32_t VK_LEFT = 37;
constexpr std::int32_t VK_RIGHT = 39;

// Runs one step of the show's end: its error is logged and must not keep the window open.
template <typename Step>
void EndStep(std::string_view what, Step&& step) {
  platform::RunOrLog(platform::LogArea::kShow, what, std::forward<Step>(step));
}

}  // namespace

TFullscreenForm::TFullscreenForm(host::SaverContext& context, ShowHooks hooks)
    : context_(context),
      hooks_(std::move(hooks)),
      loop_(*context.platform.event_loop),
      windows_(*context.platform.windows),
      mouse_timer_(*context.platform.event_loop, kMouseTimerInterval) {
  // A window the system refuses (no display, out of resources, a daemon's window that
  // is gone) leaves the form closed: there is nothing to show on, and the caller says so.
  window_ = CreateShowWindow();
  if (!window_) {
    closed_ = true;
    return;
  }
  control_host_ = std::make_unique<WindowControlHost>(loop_, *window_);
  window_->SetCloseHandler([this] { Close(); });
  mouse_timer_.OnTimer = [this] { MouseTimerTimer(); };
  mouse_timer_.SetEnabled(true);
  FormCreate();
}

TFullscreenForm::~TFullscreenForm() {
  if (!closed_) EndStep("closing the show window", [&] { Close(); });
  loop_.SetInputHook({});
  if (window_) window_->SetCloseHandler({});
  run_screen_.reset();
}

std::unique_ptr<platform::Window> TFullscreenForm::CreateShowWindow() {
  if (InDaemonWindow()) {
    const host::RunState& r = context_.run;
    const platform::WindowHandle given =
        r.DaemonRoot ? windows_.DesktopRootWindow() : r.DaemonWindow;
    return given == 0 ? nullptr : windows_.CreateChildWindow(given);
  }
  const std::vector<platform::MonitorInfo> monitors = windows_.Monitors();
  const platform::PixelRect primary =
      monitors.empty() ? platform::PixelRect{0, 0, 640, 480} : monitors.front().bounds;
  return windows_.CreateTopWindow(primary);
}

void TFullscreenForm::FormCreate() {
  SharedRandom::SeedFromClock(context_.event_loop().TickCount());
  MouseMoveBudget = kMouseMoveBudget;
}

void TFullscreenForm::Show() {
  if (closed_) return;
  window_->Show();
  FormShow();
}

void TFullscreenForm::SetScreenSaverRunning(bool stopped, bool toggle_cursor) {
  if (!stopped && context_.run.ParentWindow == 0) {
    windows_.SetScreenSaverRunning(true);
    if (toggle_cursor) windows_.ShowCursor(false);
  } else {
    windows_.SetScreenSaverRunning(false);
    if (toggle_cursor) windows_.ShowCursor(true);
  }
}

void TFullscreenForm::SetTopMost(bool on) {
  if (!InDaemonWindow()) window_->SetTopMost(on);
}

void TFullscreenForm::LayOut() {
  // The daemon's window is placed and sized by the daemon, one per screen.
  if (InDaemonWindow()) return;
  const std::vector<platform::MonitorInfo> monitors = windows_.Monitors();
  const platform::PixelRect primary =
      monitors.empty() ? platform::PixelRect{0, 0, 640, 480} : monitors.front().bounds;
  if (monitors.size() <= 1 || context_.settings.ImageSameMonitor) {
    window_->SetBounds(primary);
    if (monitors.size() > 1 && hooks_.CreateMonitorForms) hooks_.CreateMonitorForms(*this);
  } else {
    // One show over the bounding box of all monitors, however they are arranged.
    window_->SetBounds(SpannedBounds(monitors));
  }
}

void TFullscreenForm::FormShow() {
  const host::TSaverSetting& s = context_.settings;
  // Inside a daemon's window the daemon owns input, the cursor and the screen's locking:
  // the show only draws, and ends when the daemon ends it.
  if (!InDaemonWindow()) {
    loop_.SetInputHook([this](const platform::InputEvent& message) {
      bool handled = false;
      ApplicationEvents1Message(message, handled);
      return handled;
    });
    // (This program has no task-bar window of its own to hide.)
    SetScreenSaverRunning(false, !s.ShowCursor);
  }
  LayOut();
  SetTopMost(true);
  if (hooks_.StartMusic) hooks_.StartMusic();
  if (run_screen_) {
    run_screen_->ShowControl().Execute();
  } else {
    run_screen_ = std::make_unique<TRunVelorscreen>(context_, *control_host_, false);
    run_screen_->ShowControl().SetThreaded(false);
  }
  if (closed_) return;
  if (s.UseFeed && !s.FeedList.empty()) {
    SetTopMost(false);
    if (hooks_.StartNews) hooks_.StartNews(*this, 2000);
  }
}

void TFullscreenForm::ApplicationEvents1Message(const platform::InputEvent& message,
                                                bool& handled) {
  if (closed_ || !window_->Visible()) return;
  const host::TSaverSetting& s = context_.settings;
  using platform::InputKind;
  switch (message.kind) {
    case InputKind::kMouseMove:
      if (s.ShowCursor || s.OnlyEscKeyExit || !s.MouseMove) return;
      if (MouseMoveBudget >= 1) {
        --MouseMoveBudget;
      } else {
        TryExit();
      }
      return;
    case InputKind::kLeftButtonDown:
    case InputKind::kRightButtonDown:
      if (s.ShowCursor || s.OnlyEscKeyExit || !s.MousePress) return;
      handled = true;
      TryExit();
      return;
    case InputKind::kKeyDown: {
      if (hooks_.NewsKeyDown && hooks_.NewsKeyDown(message.key)) {
        // Enter has just opened the current news item; the show makes way for it.
        if (message.key == VK_RETURN) TryExit();
        return;
      }
      if (s.NavigationKeys && NavigationKeyDown(message.key)) {
        handled = true;
        return;
      }
      if (s.OnlyEscKeyExit) {
        if (message.key == VK_ESCAPE) TryExit();
        return;
      }
      const bool no_exit_condition = !s.MouseMove && !s.MousePress && !s.KeyboardPress;
      if (s.ShowCursor || s.KeyboardPress || no_exit_condition) TryExit();
      return;
    }
    case InputKind::kScreenSaveRequest:
      handled = true;
      return;
    case InputKind::kOtherButtonDown:
    case InputKind::kWheel:
      return;
  }
}

bool TFullscreenForm::NavigationKeyDown(std::int32_t key) {
  TRunVelorscreen* runner = run_screen_.get();
  if (!runner) return false;
  switch (key) {
    case VK_SPACE:
      runner->SetPaused(!runner->Paused());
      return true;
    case VK_RIGHT:
    case VK_NEXT:
      runner->Navigate(Navigation::kNext);
      return true;
    case VK_LEFT:
    case VK_PRIOR:
      runner->Navigate(Navigation::kPrevious);
      return true;
    default:
      return false;
  }
}

void TFullscreenForm::MouseTimerTimer() {
  MouseMoveBudget = kMouseMoveBudget;
}

void TFullscreenForm::TryExit() {
  SetTopMost(false);
  windows_.ShowCursor(true);
  if (host::VerifySaverPassword(context_, window_->Handle(), true)) {
    Close();
  } else {
    SetTopMost(true);
  }
  if (!context_.settings.ShowCursor) windows_.ShowCursor(false);
  MouseMoveBudget = kMouseMoveBudget;
}

void TFullscreenForm::Close() {
  if (closed_) return;
  closed_ = true;
  FormClose();
  // The show window is the application's main window: closing it ends the loop.
  loop_.Quit();
}

void TFullscreenForm::FormClose() {
  if (!InDaemonWindow())
    EndStep("the screen-saver flag", [&] { SetScreenSaverRunning(true, true); });
  EndStep("hiding the show window", [&] { window_->Hide(); });
  EndStep("stopping the music", [&] {
    if (hooks_.StopMusic) hooks_.StopMusic(true);
  });
  EndStep("stopping the transition", [&] {
    if (!run_screen_) return;
    run_screen_->PictureTimer().SetEnabled(false);
    run_screen_->ShowControl().Stop();
  });
  EndStep("freeing the extra monitors", [&] {
    if (hooks_.FreeMonitorForms) hooks_.FreeMonitorForms();
  });
  EndStep("stopping the news", [&] {
    if (hooks_.StopNews) hooks_.StopNews();
  });
  EndStep("freeing the picture runner", [&] { run_screen_.reset(); });
  mouse_timer_.SetEnabled(false);
}

void RunShowWindow(host::SaverContext& context) {
  RunShowWindow(context, ShowHooks{});
}

void RunShowWindow(host::SaverContext& context, const ShowHooks& hooks) {
  // No screen to show on (no display, or the window cannot be made): nothing to run.
  if (context.platform.windows->Monitors().empty()) {
    context.failure = "no screen to show on (no display could be opened)";
    return;
  }
  TFullscreenForm form(context, hooks);
  if (!form.HasWindow()) {
    const host::RunState& r = context.run;
    if (!r.DaemonMode) {
      context.failure = "no screen to show on (the show's window could not be opened)";
    } else if (r.DaemonRoot) {
      context.failure = "there is no root window to draw on";
    } else if (r.DaemonWindow == 0) {
      context.failure = "-window-id needs an X window id (decimal, or hexadecimal after 0x)";
    } else {
      context.failure = "there is no window " + std::to_string(r.DaemonWindow) + " to draw in";
    }
    return;
  }
  form.Show();
  if (!form.Closed()) context.platform.event_loop->Run();
}

}  // namespace velora::slideshow
