// The event loop written once over the shared timer and task queues; a backend derives
// from it and supplies only its native part: the clock, the wait, the wake-up and the
// pump of its own messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/event_loop.h"
#include "platform/task_queue.h"
#include "platform/timer_queue.h"

namespace velora::platform {

// Ends a wait of the loop's thread; called from any thread. It is an object of its own,
// shared with whoever posts, because a poster may wake the loop just after the task it
// queued has run and the loop has gone: then only this object is touched.
class Waker {
 public:
  virtual ~Waker() = default;
  virtual void Wake() = 0;
};

// Timers, posted tasks, run-on-main-and-wait, Run and Quit, and the input hook, as
// EventLoop documents them. The thread that constructs the loop is its main thread.
//
// A backend supplies:
// - Now: the loop's clock in milliseconds (64 bits, never wrapping);
// - Pump: delivers the native messages pending now, input through OfferInput;
// - Wait: sleeps up to a time-out until a native message comes, a task is posted or the
//   Waker is called (never spinning);
// - the Waker, given to the constructor;
// - optionally Start (called before the first wait or timer), and MoreMayArrive.
// Its destructor calls DropTasks first.
class QueuedEventLoop : public EventLoop {
 public:
  ~QueuedEventLoop() override;
  QueuedEventLoop(const QueuedEventLoop&) = delete;
  QueuedEventLoop& operator=(const QueuedEventLoop&) = delete;

  void Run() final;
  // Any thread.
  void Quit() final;
  bool QuitRequested() final { return quit_.load(); }
  void ProcessMessages(std::uint32_t max_wait_ms) final;
  std::uint32_t TickCount() override { return static_cast<std::uint32_t>(Now()); }
  TimerId SetTimer(std::uint32_t interval_ms, std::function<void()> callback) final;
  void KillTimer(TimerId id) final;
  void PostToMainThread(std::function<void()> task) final;
  void RunOnMainThreadAndWait(std::function<void()> task) final;
  void SetInputHook(std::function<bool(const InputEvent&)> hook) final;

  // Offers an input message to the hook before the backend dispatches it; true when the
  // hook swallowed it. Main thread only (a window procedure that receives input as a
  // sent message calls it too).
  bool OfferInput(const InputEvent& input);

 protected:
  // `minimum_timer_interval_ms`: shorter timer intervals are raised to it.
  QueuedEventLoop(std::shared_ptr<Waker> waker, std::uint32_t minimum_timer_interval_ms = 1);

  virtual std::uint64_t Now() = 0;
  virtual void Start() {}
  // Answers whether it handled a message (a wake-up alone is none).
  virtual bool Pump() = 0;
  // Answers whether it handled a message itself while it waited.
  virtual bool Wait(std::uint64_t ms) = 0;
  // False for a loop that nothing outside its queues can reach (the headless one): Run
  // then returns once no task and no timer is left.
  virtual bool MoreMayArrive() { return true; }

  // For the native part.
  // Handles what is pending now: the native messages, the tasks posted so far and the due
  // timers. Answers whether anything was handled.
  bool DispatchPending();
  // Sleeps on the task queue up to `ms`, until a task is posted (or Quit is called, unless
  // `until_quit` is false): the wait of a loop, or a moment, without native messages.
  // Answers whether a task is queued. Any thread.
  bool WaitForTasks(std::uint64_t ms, bool until_quit = true);
  // Whether no task is queued and no timer set.
  bool Idle();
  // Drops the tasks never run, releasing their waiters. A backend's destructor calls it
  // first: taking the queue's lock there orders the other threads' last posts before the
  // loop is taken apart (this class's part included).
  void DropTasks() { tasks_.DropAll(); }
  void ClearQuit() { quit_.store(false); }
  const TimerQueue& timers() const { return timers_; }
  // When the next timer falls due on the loop's clock; the largest value when none is set.
  std::uint64_t NextTimerDue() { return timers_.NextDue(); }

 private:
  const std::thread::id main_thread_;
  const std::shared_ptr<Waker> waker_;
  const std::uint32_t minimum_timer_interval_;
  std::atomic<bool> quit_{false};
  TimerQueue timers_;
  TaskQueue tasks_;
  std::shared_ptr<std::function<bool(const InputEvent&)>> hook_;
};

}  // namespace velora::platform
