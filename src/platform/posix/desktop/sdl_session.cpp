// The SDL2 session shared by the event loop and the windows.
#include "platform/posix/desktop/sdl_session.h"

#include <string>

#include <SDL.h>

#include "platform/posix/desktop/stop_signals.h"
#include "platform/posix/desktop/x11_screen.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other headers.
#include <X11/Xlib.h>

namespace velora::platform::posix {

namespace {

int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

void SetHintsOnce() {
  // The desktop's own saver is held off only while a show runs (SetScreenSaverRunning),
  // not merely because a window of ours exists (the preview, the settings).
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Closing a window is its owner's decision (close handler), not an automatic quit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // A click that activates a window is still a click (it may end the show).
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Release the session-bus connection when SDL ends, so the program leaves nothing
  // behind (SDL keeps it open otherwise).
  SDL_SetHint("SDL_SHUTDOWN_DBUS_ON_QUIT", "1");
  // A window's own surface is the display's shared-memory image, not an OpenGL texture
  // in disguise: the core composes every pixel, and on a machine without graphics
  // hardware OpenGL is emulated on the processor at several times the cost.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

}  // namespace

SdlSession::~SdlSession() {
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (events_started_) SDL_QuitSubSystem(SDL_INIT_EVENTS);
  // End SDL wholly unless another part of the program still uses it: the MP3 decoder
  // library plays through SDL's audio, and quitting that here would race with its own
  // closing of the sound device (both joining one audio thread: a hang at exit).
  if ((events_started_ || video_started_) && SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

bool SdlSession::EnsureEvents() {
  if (events_started_) return true;
  SetHintsOnce();
  // SDL turns SIGTERM and SIGINT into its quit event from here on; one caught during
  // start-up is passed on to it.
  if (!HandOverStopSignals([] { return SDL_InitSubSystem(SDL_INIT_EVENTS) == 0; })) return false;
  events_started_ = true;
  Uint32 type = SDL_RegisterEvents(1);
  wake_event_type_.store(type == static_cast<Uint32>(-1) ? static_cast<Uint32>(SDL_USEREVENT)
                                                         : type);
  return true;
}

bool SdlSession::EnsureVideo() {
  if (video_started_) return true;
  if (video_failed_ || !EnsureEvents()) return false;
  // Before SDL's video starts, so that SDL keeps this handler under its own and puts it
  // back, not Xlib's default, when it ends: an error that arrives late (a request to a
  // foreign window its owner destroyed) must not end the program.
  KeepXErrorsFromEndingTheProgram();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    video_failed_ = true;
    return false;
  }
  // Only a real desktop counts: without one SDL may fall back to a driver that shows
  // nothing to anybody (the console, an off-screen buffer), and a show there would run
  // unseen and never end.
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string name = driver ? driver : "";
  if (name != "x11" && name != "wayland") {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_failed_ = true;
    return false;
  }
  video_started_ = true;
  on_x11_ = name == "x11";
  if (on_x11_) {
    // The X events of foreign windows (their destruction) reach the event loop.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }
  // Keys arrive as key-down events; no input method is wanted during a show.
  SDL_StopTextInput();
  return true;
}

void SdlSession::Register(std::uint32_t sdl_window_id, SdlWindowTarget* window) {
  windows_[sdl_window_id] = window;
}

void SdlSession::Unregister(std::uint32_t sdl_window_id) {
  windows_.erase(sdl_window_id);
}

SdlWindowTarget* SdlSession::Find(std::uint32_t sdl_window_id) const {
  auto it = windows_.find(sdl_window_id);
  return it == windows_.end() ? nullptr : it->second;
}

bool SdlSession::X11WindowExists(WindowHandle window) {
  if (window <= 0 || window > 0xFFFFFFFFll) return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XSync(display, False);
  auto* previous = XSetErrorHandler(IgnoreXError);
  XWindowAttributes attributes;
  Status ok = XGetWindowAttributes(display, static_cast<::Window>(window), &attributes);
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return ok != 0;
}

}  // namespace velora::platform::posix
