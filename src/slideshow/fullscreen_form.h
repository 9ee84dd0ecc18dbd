// The show window: one per monitor, the picture runner inside, input ends the show.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/saver_context.h"
#include "platform/common/timer.h"
#include "platform/event_loop.h"
#include "platform/windows.h"
#include "slideshow/picture_runner.h"
#include "slideshow/window_control_host.h"

namespace velora::slideshow {

class TFullscreenForm;

// The bottom panel in which the news overlay shows its pause message: 21 pixels high,
// black, aqua text, hidden until the news shows it.
struct StatusLine {
  bool Visible = false;
  std::int32_t Height = 21;
  TColor Color = 0x000000;
  TColor FontColor = 0xFFFF00;
  std::string Caption;
};

// What the show asks of the subsystems that join it (music, news, extra monitors). Each
// member left empty does nothing.
struct ShowHooks {
  std::function<void()> StartMusic;
  std::function<void(bool free_player)> StopMusic;
  // The news overlay over the show window, with its first delay in milliseconds.
  std::function<void(TFullscreenForm& form, std::uint32_t first_delay_ms)> StartNews;
  std::function<void()> StopNews;
  // Offers a key to the news windows; true when they took it.
  std::function<bool(std::int32_t key)> NewsKeyDown;
  std::function<void(TFullscreenForm& form)> CreateMonitorForms;
  std::function<void()> FreeMonitorForms;
};

// The full-screen show window: it sets the screen up when shown, watches every input
// message of the application and ends the show on the configured input, after the
// password check, tearing everything down in order. With NavigationKeys the keys that
// pause and move between pictures are taken after the news windows' and before the
// exit rules. A key that arrives while a picture changes acts when the change has ended
// (the transition runs to its end first).
class TFullscreenForm {
 public:
  // The mouse moves tolerated within one period of MouseTimer.
  static constexpr std::int32_t kMouseMoveBudget = 20;
  static constexpr std::uint32_t kMouseTimerInterval = 3000;

  TFullscreenForm(host::SaverContext& context, ShowHooks hooks = {});
  ~TFullscreenForm();
  TFullscreenForm(const TFullscreenForm&) = delete;
  TFullscreenForm& operator=(const TFullscreenForm&) = delete;

  // Shows the window; FormShow starts the show.
  void Show();
  // Closes the window; FormClose ends the show and the application's loop.
  void Close();
  bool Closed() const { return closed_; }
  // False when the system refused the window: the form is closed from the start.
  bool HasWindow() const { return window_ != nullptr; }

  void FormCreate();
  void FormShow();
  // Sees every input message of the application; `handled` swallows it.
  void ApplicationEvents1Message(const platform::InputEvent& message, bool& handled);
  void MouseTimerTimer();
  // With NavigationKeys: Space pauses and resumes, Right and Page Down show the next
  // picture, Left and Page Up the previous one. True when the key was one of those.
  bool NavigationKeyDown(std::int32_t key);
  void TryExit();
  void FormClose();

  // Tells the system whether a screen saver runs and shows or hides the cursor with it.
  void SetScreenSaverRunning(bool stopped, bool toggle_cursor);
  void SetTopMost(bool on);

  platform::Window& window() { return *window_; }
  WindowControlHost& control_host() { return *control_host_; }
  // The picture runner; null before the first show and after the close.
  TRunVelorscreen* RunScreen() { return run_screen_.get(); }
  platform::Timer& MouseTimer() { return mouse_timer_; }
  StatusLine rssPanel;
  std::int32_t MouseMoveBudget = kMouseMoveBudget;

 private:
  // The show's window: a top-level window on the primary monitor, or a child in the
  // window a screen-saver daemon gave; null when it cannot be made.
  std::unique_ptr<platform::Window> CreateShowWindow();
  bool InDaemonWindow() const { return context_.run.DaemonMode; }
  void LayOut();

  host::SaverContext& context_;
  ShowHooks hooks_;
  platform::EventLoop& loop_;
  platform::WindowSystem& windows_;
  std::unique_ptr<platform::Window> window_;
  std::unique_ptr<WindowControlHost> control_host_;
  platform::Timer mouse_timer_;
  std::unique_ptr<TRunVelorscreen> run_screen_;
  bool closed_ = false;
};

// Runs the show: creates the show window, shows it and runs the event loop until the
// window closes. Does nothing on a platform without an event loop or windows.
void RunShowWindow(host::SaverContext& context);
void RunShowWindow(host::SaverContext& context, const ShowHooks& hooks);

}  // namespace velora::slideshow
