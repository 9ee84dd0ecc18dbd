// The SDL2 session shared by the event loop and the windows.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/types.h"

namespace velora::platform::posix {

// What the event loop delivers to a window of ours.
class SdlWindowTarget {
 public:
  virtual ~SdlWindowTarget() = default;
  virtual WindowHandle Handle() = 0;
  virtual std::int32_t ScreenLeft() = 0;
  virtual std::int32_t ScreenTop() = 0;
  // The system wants the window repainted (exposed, resized).
  virtual void OnPaintRequest() = 0;
  // The system asks the window to close; answers false when nobody took the request.
  virtual bool OnCloseRequest() = 0;
};

// The SDL state that the event loop and the window system share: the subsystems they
// started and the windows of ours by SDL window id. SDL is started on first use, not
// at construction, so that a program that never shows a window (the authoring tool, a
// test of other services) neither connects to the display nor gets SDL's signal
// handlers. Main thread only, except WakeEventType.
class SdlSession {
 public:
  SdlSession() = default;
  ~SdlSession();
  SdlSession(const SdlSession&) = delete;
  SdlSession& operator=(const SdlSession&) = delete;

  // Starts SDL's event queue (no display needed); false when SDL cannot start.
  bool EnsureEvents();
  // Starts SDL's video on the display of $DISPLAY; false without one.
  bool EnsureVideo();
  bool VideoStarted() const { return video_started_; }
  // True when the video runs on SDL's X11 driver (not Wayland).
  bool OnX11() const { return on_x11_; }

  // The event type that wakes the loop for posted tasks; 0 until the queue started.
  std::uint32_t WakeEventType() const { return wake_event_type_.load(); }

  void Register(std::uint32_t sdl_window_id, SdlWindowTarget* window);
  void Unregister(std::uint32_t sdl_window_id);
  SdlWindowTarget* Find(std::uint32_t sdl_window_id) const;
  bool HasWindows() const { return !windows_.empty(); }
  // The windows in the order they were created.
  std::map<std::uint32_t, SdlWindowTarget*> Windows() const { return windows_; }

  // True when an X11 window with this id exists on the display (checked with our own
  // connection, so that a bad id raises no error inside SDL).
  bool X11WindowExists(WindowHandle window);

 private:
  bool events_started_ = false;
  bool video_started_ = false;
  bool video_failed_ = false;
  bool on_x11_ = false;
  std::atomic<std::uint32_t> wake_event_type_{0};
  std::map<std::uint32_t, SdlWindowTarget*> windows_;
};

}  // namespace velora::platform::posix
