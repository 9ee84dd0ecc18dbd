// The Linux event loop's native part over SDL2: SDL's clock, its event queue as the wait
// and the wake-up, and input with virtual key codes.
#include "platform/posix/desktop/sdl_event_loop.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <utility>

#include "platform/common/queued_event_loop.h"
#include "platform/posix/desktop/sdl_session.h"

// Last: Xlib's macros (None, Bool, Status) clash with other headers.
#include <SDL_syswm.h>

namespace velora::platform::posix {

std::int32_t VirtualKeyFromSdl(std::int32_t sdl_keycode, std::int32_t sdl_scancode) {
  const SDL_Keycode k = sdl_keycode;
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
  if (k >= SDLK_F1 && k <= SDLK_F12) return 112 + (k - SDLK_F1);
  if (k >= SDLK_F13 && k <= SDLK_F24) return 124 + (k - SDLK_F13);
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return 97 + (k - SDLK_KP_1);
  struct Pair {
    SDL_Keycode sdl;
    std::int32_t vk;
  };
  static constexpr Pair kKeys[] = {
      {SDLK_BACKSPACE, 8},      {SDLK_TAB, 9},
      {SDLK_CLEAR, 12},         {SDLK_RETURN, 13},
      {SDLK_KP_ENTER, 13},      {SDLK_RETURN2, 13},
      {SDLK_LSHIFT, 16},        {SDLK_RSHIFT, 16},
      {SDLK_LCTRL, 17},         {SDLK_RCTRL, 17},
      {SDLK_LALT, 18},          {SDLK_RALT, 18},
      {SDLK_PAUSE, 19},         {SDLK_CAPSLOCK, 20},
      {SDLK_ESCAPE, 27},        {SDLK_SPACE, 32},
      {SDLK_PAGEUP, 33},        {SDLK_PAGEDOWN, 34},
      {SDLK_END, 35},           {SDLK_HOME, 36},
      {SDLK_LEFT, 37},          {SDLK_UP, 38},
      {SDLK_RIGHT, 39},         {SDLK_DOWN, 40},
      {SDLK_SELECT, 41},        {SDLK_EXECUTE, 43},
      {SDLK_PRINTSCREEN, 44},   {SDLK_INSERT, 45},
      {SDLK_DELETE, 46},        {SDLK_HELP, 47},
      {SDLK_LGUI, 91},          {SDLK_RGUI, 92},
      {SDLK_APPLICATION, 93},   {SDLK_SLEEP, 95},
      {SDLK_KP_0, 96},          {SDLK_KP_MULTIPLY, 106},
      {SDLK_KP_PLUS, 107},      {SDLK_KP_MINUS, 109},
      {SDLK_KP_PERIOD, 110},    {SDLK_KP_DECIMAL, 110},
      {SDLK_KP_DIVIDE, 111},    {SDLK_NUMLOCKCLEAR, 144},
      {SDLK_SCROLLLOCK, 145},   {SDLK_AC_BACK, 166},
      {SDLK_AC_FORWARD, 167},   {SDLK_AC_REFRESH, 168},
      {SDLK_AC_STOP, 169},      {SDLK_AC_SEARCH, 170},
      {SDLK_AC_BOOKMARKS, 171}, {SDLK_AC_HOME, 172},
      {SDLK_MUTE, 173},         {SDLK_VOLUMEDOWN, 174},
      {SDLK_VOLUMEUP, 175},     {SDLK_AUDIONEXT, 176},
      {SDLK_AUDIOPREV, 177},    {SDLK_AUDIOSTOP, 178},
      {SDLK_AUDIOPLAY, 179},    {SDLK_MAIL, 180},
      {SDLK_MEDIASELECT, 181},  {SDLK_SEMICOLON, 186},
      {SDLK_EQUALS, 187},       {SDLK_PLUS, 187},
      {SDLK_COMMA, 188},        {SDLK_MINUS, 189},
      {SDLK_PERIOD, 190},       {SDLK_SLASH, 191},
      {SDLK_BACKQUOTE, 192},    {SDLK_LEFTBRACKET, 219},
      {SDLK_BACKSLASH, 220},    {SDLK_RIGHTBRACKET, 221},
      {SDLK_QUOTE, 222},        {SDLK_LESS, 226},
  };
  for (const Pair& p : kKeys) {
    if (p.sdl == k) return p.vk;
  }
  // Letters and digits of other layouts: the key at that position, as Windows does.
  const SDL_Scancode s = static_cast<SDL_Scancode>(sdl_scancode);
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return 'A' + (s - SDL_SCANCODE_A);
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return '1' + (s - SDL_SCANCODE_1);
  if (s == SDL_SCANCODE_0) return '0';
  return 0;
}

namespace {

// Waits without a window have no X connection to sleep on; they wake this often to turn
// a pending quit signal into SDL_QUIT.
constexpr std::uint64_t kWindowlessWaitSliceMs = 100;

// Wakes the loop with an event of our own type in SDL's queue. The type is known once
// the loop has started SDL's events; until then nothing waits in SDL.
class SdlWaker final : public Waker {
 public:
  void SetEventType(std::uint32_t type) { type_.store(type); }
  std::uint32_t EventType() const { return type_.load(); }

  void Wake() override {
    const std::uint32_t type = type_.load();
    if (type == 0) return;
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
  }

 private:
  std::atomic<std::uint32_t> type_{0};
};

class SdlEventLoop final : public QueuedEventLoop {
 public:
  SdlEventLoop(std::shared_ptr<SdlSession> session, std::shared_ptr<SdlWaker> waker)
      : QueuedEventLoop(waker), session_(std::move(session)), waker_(std::move(waker)) {}
  ~SdlEventLoop() override { DropTasks(); }

 private:
  // Milliseconds since the system started (the monotonic clock's origin), as Windows
  // counts its ticks. The clock seeds the shared random generator at start, so it must
  // not count from this program's start, as SDL's ticks do: every run would shuffle alike.
  std::uint64_t Now() override {
    const auto since_boot = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since_boot).count());
  }

  void Start() override {
    if (started_) return;
    started_ = true;
    events_ok_ = session_->EnsureEvents();
    waker_->SetEventType(session_->WakeEventType());
  }

  // Sleeps up to `ms` until something arrives; answers whether it handled an event.
  bool Wait(std::uint64_t ms) override {
    if (events_ok_ && session_->HasWindows()) {
      SDL_Event e;
      const int timeout =
          static_cast<int>(std::min<std::uint64_t>(ms, std::numeric_limits<int>::max()));
      return SDL_WaitEventTimeout(&e, timeout) == 1 && HandleEvent(e);
    }
    WaitForTasks(std::min(ms, kWindowlessWaitSliceMs));
    return false;
  }

  // Handles SDL's pending events.
  bool Pump() override {
    bool handled = false;
    if (events_ok_) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) handled = HandleEvent(e) || handled;
    }
    return handled;
  }

  // Answers whether the event was a message of its own (not just a wake-up).
  bool HandleEvent(const SDL_Event& e) {
    if (e.type == waker_->EventType()) return false;
    switch (e.type) {
      case SDL_QUIT:
        // A quit request (a signal) is offered to the windows as a close request first,
        // so that the owner ends the show in order.
        for (const auto& entry : session_->Windows()) {
          SdlWindowTarget* window = session_->Find(entry.first);
          if (window && window->OnCloseRequest()) return true;
        }
        Quit();
        return true;
      case SDL_WINDOWEVENT:
        HandleWindowEvent(e.window);
        return true;
      case SDL_SYSWMEVENT:
        HandleSystemEvent(e.syswm);
        return true;
      case SDL_MOUSEMOTION: {
        InputEvent in = Input(InputKind::kMouseMove, e.motion.windowID);
        in.x += e.motion.x;
        in.y += e.motion.y;
        Offer(in);
        return true;
      }
      case SDL_MOUSEBUTTONDOWN: {
        const InputKind kind = e.button.button == SDL_BUTTON_LEFT    ? InputKind::kLeftButtonDown
                               : e.button.button == SDL_BUTTON_RIGHT ? InputKind::kRightButtonDown
                                                                     : InputKind::kOtherButtonDown;
        InputEvent in = Input(kind, e.button.windowID);
        in.x += e.button.x;
        in.y += e.button.y;
        Offer(in);
        return true;
      }
      case SDL_MOUSEWHEEL: {
        InputEvent in = Input(InputKind::kWheel, e.wheel.windowID);
        in.x += e.wheel.mouseX;
        in.y += e.wheel.mouseY;
        Offer(in);
        return true;
      }
      case SDL_KEYDOWN: {
        InputEvent in = Input(InputKind::kKeyDown, e.key.windowID);
        in.key = VirtualKeyFromSdl(e.key.keysym.sym, e.key.keysym.scancode);
        in.x = in.y = 0;
        Offer(in);
        return true;
      }
      default:
        return true;
    }
  }

  void HandleWindowEvent(const SDL_WindowEvent& w) {
    SdlWindowTarget* window = session_->Find(w.windowID);
    if (!window) return;
    switch (w.event) {
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        window->OnPaintRequest();
        break;
      case SDL_WINDOWEVENT_CLOSE:
        if (!window->OnCloseRequest()) Quit();
        break;
      default:
        break;
    }
  }

  // A foreign window we draw in was destroyed by its owner (the settings window closed,
  // the daemon dropped its window): the window of ours in it is asked to close.
  void HandleSystemEvent(const SDL_SysWMEvent& e) {
    if (!e.msg || e.msg->subsystem != SDL_SYSWM_X11) return;
    const XEvent& x = e.msg->msg.x11.event;
    if (x.type != DestroyNotify) return;
    const WindowHandle gone = static_cast<WindowHandle>(x.xdestroywindow.window);
    for (const auto& entry : session_->Windows()) {
      SdlWindowTarget* window = session_->Find(entry.first);
      if (window && window->Handle() == gone) {
        if (!window->OnCloseRequest()) Quit();
        return;
      }
    }
  }

  // An input event of a window, positioned at the window's origin on the screen.
  InputEvent Input(InputKind kind, std::uint32_t sdl_window_id) {
    InputEvent in;
    in.kind = kind;
    if (SdlWindowTarget* window = session_->Find(sdl_window_id)) {
      in.window = window->Handle();
      in.x = window->ScreenLeft();
      in.y = window->ScreenTop();
    }
    return in;
  }

  // Input goes to the hook first; nothing of ours takes input after it, so an event the
  // hook does not swallow ends here as well.
  void Offer(const InputEvent& in) { OfferInput(in); }

  std::shared_ptr<SdlSession> session_;
  const std::shared_ptr<SdlWaker> waker_;
  bool started_ = false;
  bool events_ok_ = false;
};

}  // namespace

std::unique_ptr<EventLoop> CreateSdlEventLoop(std::shared_ptr<SdlSession> session) {
  return std::make_unique<SdlEventLoop>(std::move(session), std::make_shared<SdlWaker>());
}

}  // namespace velora::platform::posix
