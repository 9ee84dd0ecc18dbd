// The event loop service: input events, timers, posted tasks and the input hook.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/types.h"

namespace velora::platform {

// The kinds of input the show tells apart.
enum class InputKind {
  kMouseMove,
  kLeftButtonDown,
  kRightButtonDown,
  kOtherButtonDown,  // middle and further buttons
  kWheel,
  kKeyDown,            // also the system keys (Alt combinations)
  kScreenSaveRequest,  // the desktop asks to start the screen saver
};

// One input message. Keys carry Windows virtual key codes: Enter 13, Esc 27, Space 32,
// Left 37, Up 38, Right 39, Down 40, letters 'A'..'Z', digits '0'..'9'.
struct InputEvent {
  InputKind kind = InputKind::kMouseMove;
  std::int32_t key = 0;
  std::int32_t x = 0;  // pointer position in screen pixels
  std::int32_t y = 0;
  WindowHandle window = 0;
};

// The user-interface thread's event loop: timers, messages, the input hook. Everything
// but Quit, PostToMainThread and RunOnMainThreadAndWait is called on the main thread.
// The backends' loops derive from QueuedEventLoop, which keeps these contracts once.
class EventLoop {
 public:
  using TimerId = std::uint32_t;
  virtual ~EventLoop() = default;

  // Runs until Quit; returns at once when Quit was called before.
  virtual void Run() = 0;
  virtual void Quit() = 0;
  virtual bool QuitRequested() = 0;

  // Processes the pending messages (input, timers, posted tasks, window requests); when
  // none is pending, waits for one at most `max_wait_ms` milliseconds, sleeping.
  virtual void ProcessMessages(std::uint32_t max_wait_ms) = 0;

  // Milliseconds of the loop's clock (virtual in the headless backend).
  virtual std::uint32_t TickCount() = 0;
  // Whether that clock is the wall clock. Only then may the main thread process messages
  // while it waits for another thread's work: a virtual clock would race ahead.
  virtual bool RealTimeClock() const { return true; }

  // A periodic timer on the main thread: the callback runs every `interval_ms` from now
  // until the timer is killed. Killing it inside its own callback is allowed. A callback
  // that processes messages does not receive its own timer again meanwhile; a late tick
  // is not caught up.
  virtual TimerId SetTimer(std::uint32_t interval_ms, std::function<void()> callback) = 0;
  virtual void KillTimer(TimerId id) = 0;

  // Queues a task for the main thread; safe from any thread.
  virtual void PostToMainThread(std::function<void()> task) = 0;
  // Runs a task on the main thread and waits until it has run (from another thread), or
  // until the loop has gone with the task unrun; on the main thread it runs at once.
  virtual void RunOnMainThreadAndWait(std::function<void()> task) = 0;

  // The application-wide input hook: sees every input message before it is dispatched;
  // answering true swallows it. An empty function removes the hook.
  virtual void SetInputHook(std::function<bool(const InputEvent&)> hook) = 0;
};

}  // namespace velora::platform
