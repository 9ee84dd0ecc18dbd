// The Win32 event loop's native part: the thread's message queue, waited on in
// MsgWaitForMultipleObjectsEx together with an event that posted tasks set, and the tick
// count. Timers are the common loop's own (so that killing a timer inside its callback and
// pumping messages inside a callback behave as in the other backends).
#include "platform/win32/win32_event_loop.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/common/queued_event_loop.h"

namespace velora::platform::win32 {
namespace {

// The loop that runs on this thread, for inputs that arrive as sent messages (they reach
// the window procedure without passing the loop).
thread_local QueuedEventLoop* t_thread_loop = nullptr;

WindowHandle HandleOf(HWND window) {
  return static_cast<WindowHandle>(reinterpret_cast<std::intptr_t>(window));
}

POINT PointFromLParam(LPARAM lparam) {
  return {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
}

// The input event of a queued message; false for messages that are not input.
bool InputFromMessage(const MSG& msg, InputEvent& in) {
  in = InputEvent{};
  in.window = HandleOf(msg.hwnd);
  bool client_point = true;
  switch (msg.message) {
    case WM_MOUSEMOVE:
      in.kind = InputKind::kMouseMove;
      break;
    case WM_LBUTTONDOWN:
      in.kind = InputKind::kLeftButtonDown;
      break;
    case WM_RBUTTONDOWN:
      in.kind = InputKind::kRightButtonDown;
      break;
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
      in.kind = InputKind::kOtherButtonDown;
      break;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      in.kind = InputKind::kWheel;
      client_point = false;  // wheel messages carry screen coordinates
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      in.kind = InputKind::kKeyDown;
      in.key = static_cast<std::int32_t>(msg.wParam & 0xFF);
      return true;
    case WM_SYSCOMMAND:
      if ((msg.wParam & 0xFFF0) != SC_SCREENSAVE) return false;
      in.kind = InputKind::kScreenSaveRequest;
      return true;
    default:
      return false;
  }
  POINT p = PointFromLParam(msg.lParam);
  if (client_point && msg.hwnd != nullptr) ClientToScreen(msg.hwnd, &p);
  in.x = p.x;
  in.y = p.y;
  return true;
}

// Wakes the loop's wait through an event object of its own, which it owns: a poster may
// set it after the loop has gone.
class Win32Waker final : public Waker {
 public:
  Win32Waker() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~Win32Waker() override {
    if (event_ != nullptr) CloseHandle(event_);
  }
  Win32Waker(const Win32Waker&) = delete;
  Win32Waker& operator=(const Win32Waker&) = delete;

  HANDLE Event() const { return event_; }
  void Wake() override {
    if (event_ != nullptr) SetEvent(event_);
  }

 private:
  const HANDLE event_;
};

class Win32EventLoop final : public QueuedEventLoop {
 public:
  explicit Win32EventLoop(std::shared_ptr<Win32Waker> waker)
      : QueuedEventLoop(waker), waker_(std::move(waker)) {
    // Makes sure the thread has a message queue before anything is posted to it.
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    t_thread_loop = this;
  }

  ~Win32EventLoop() override {
    DropTasks();
    if (t_thread_loop == this) t_thread_loop = nullptr;
  }

 private:
  std::uint64_t Now() override { return GetTickCount64(); }

  // Sleeps up to `ms` until a message arrives for this thread or the waker is set.
  bool Wait(std::uint64_t ms) override {
    const DWORD timeout = static_cast<DWORD>(std::min<std::uint64_t>(ms, INFINITE - 1));
    HANDLE wake = waker_->Event();
    MsgWaitForMultipleObjectsEx(wake != nullptr ? 1 : 0, wake != nullptr ? &wake : nullptr, timeout,
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    return false;
  }

  // Handles the thread's pending messages; input goes to the hook before it is dispatched.
  bool Pump() override {
    bool handled = false;
    MSG msg;
    while (!QuitRequested() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      handled = true;
      if (msg.message == WM_QUIT) {
        Quit();
        break;
      }
      InputEvent in;
      if (InputFromMessage(msg, in) && OfferInput(in)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return handled;
  }

  const std::shared_ptr<Win32Waker> waker_;
};

}  // namespace

std::unique_ptr<EventLoop> CreateWin32EventLoop() {
  return std::make_unique<Win32EventLoop>(std::make_shared<Win32Waker>());
}

bool OfferSentInput(const InputEvent& input) {
  return t_thread_loop != nullptr && t_thread_loop->OfferInput(input);
}

}  // namespace velora::platform::win32
