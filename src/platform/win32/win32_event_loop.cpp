// The Win32 event loop: one message loop per thread that waits in
// MsgWaitForMultipleObjectsEx, with our own timer queue (so that killing a timer inside
// its callback and pumping messages inside a callback behave as in the other backends),
// tasks posted from any thread, and the application-wide input hook.
#include "platform/win32/win32_event_loop.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "platform/task_queue.h"
#include "platform/timer_queue.h"

namespace velora::platform::win32 {
namespace {

constexpr std::uint32_t kRunWaitMs = 60 * 60 * 1000;

using Hook = std::function<bool(const InputEvent&)>;

// The hook of the loop that runs on this thread, for inputs that arrive as sent
// messages (they reach the window procedure without passing the loop).
thread_local std::shared_ptr<Hook>* t_thread_hook = nullptr;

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

class Win32EventLoop final : public EventLoop {
 public:
  Win32EventLoop()
      : main_thread_(std::this_thread::get_id()),
        wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    // Makes sure the thread has a message queue before anything is posted to it.
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    t_thread_hook = &hook_;
  }

  ~Win32EventLoop() override {
    if (t_thread_hook == &hook_) t_thread_hook = nullptr;
    if (wake_ != nullptr) CloseHandle(wake_);
  }

  void Run() override {
    while (!quit_.load()) ProcessMessages(kRunWaitMs);
  }

  void Quit() override {
    quit_.store(true);
    if (wake_ != nullptr) SetEvent(wake_);
  }

  bool QuitRequested() override { return quit_.load(); }

  void ProcessMessages(std::uint32_t max_wait_ms) override {
    if (DispatchPending() || max_wait_ms == 0) return;
    const std::uint64_t deadline = Now() + max_wait_ms;
    for (;;) {
      const std::uint64_t now = Now();
      if (quit_.load() || now >= deadline) return;
      std::uint64_t until = deadline;
      if (const std::uint64_t due = timers_.NextDue(); due < until) until = std::max(due, now);
      Wait(until - now);
      if (DispatchPending()) return;
    }
  }

  std::uint32_t TickCount() override { return static_cast<std::uint32_t>(Now()); }

  TimerId SetTimer(std::uint32_t interval_ms, std::function<void()> callback) override {
    return timers_.Add(Now(), interval_ms, std::move(callback));
  }

  void KillTimer(TimerId id) override { timers_.Remove(id); }

  void PostToMainThread(std::function<void()> task) override {
    // The handle is read first: once the task is queued this loop may run it and go.
    const HANDLE wake = wake_;
    tasks_.Push(std::move(task));
    if (wake != nullptr) SetEvent(wake);
  }

  void RunOnMainThreadAndWait(std::function<void()> task) override {
    if (std::this_thread::get_id() == main_thread_) {
      task();
      return;
    }
    PostAndWait([this](std::function<void()> t) { PostToMainThread(std::move(t)); },
                std::move(task));
  }

  void SetInputHook(std::function<bool(const InputEvent&)> hook) override {
    hook_ = hook ? std::make_shared<Hook>(std::move(hook)) : nullptr;
  }

 private:
  static std::uint64_t Now() { return GetTickCount64(); }

  // Sleeps up to `ms` until a message arrives for this thread or a task is posted.
  void Wait(std::uint64_t ms) {
    const DWORD timeout = static_cast<DWORD>(std::min<std::uint64_t>(ms, INFINITE - 1));
    const DWORD count = wake_ != nullptr ? 1 : 0;
    MsgWaitForMultipleObjectsEx(count, wake_ != nullptr ? &wake_ : nullptr, timeout, QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }

  // Handles what is pending now: the thread's messages, the tasks posted so far, the
  // due timers. Answers whether anything was handled.
  bool DispatchPending() {
    bool handled = false;
    MSG msg;
    while (!quit_.load() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      handled = true;
      if (msg.message == WM_QUIT) {
        quit_.store(true);
        break;
      }
      InputEvent in;
      if (InputFromMessage(msg, in)) {
        if (auto hook = hook_; hook && (*hook)(in)) continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (tasks_.RunPending()) handled = true;
    return timers_.RunDue(Now()) || handled;
  }

  const std::thread::id main_thread_;
  HANDLE wake_;
  std::atomic<bool> quit_{false};

  TimerQueue timers_;

  TaskQueue tasks_;

  std::shared_ptr<Hook> hook_;
};

}  // namespace

std::unique_ptr<EventLoop> CreateWin32EventLoop() {
  return std::make_unique<Win32EventLoop>();
}

bool OfferSentInput(const InputEvent& input) {
  if (t_thread_hook == nullptr) return false;
  const std::shared_ptr<Hook> hook = *t_thread_hook;
  return hook && (*hook)(input);
}

}  // namespace velora::platform::win32
