// The event loop on a virtual clock for tests and offline rendering.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/event_loop.h"

namespace velora::platform::headless {

// An event loop on a virtual clock. Waiting never sleeps: when nothing is due, the clock
// jumps to the next timer (or by the longest allowed wait), so a show of an hour runs in
// the time its frames take to compose. Tests inject input, now or at a tick of the
// clock, and move the clock with Advance or RunFor.
//
// Everything but PostToMainThread, RunOnMainThreadAndWait and WaitForPosted is for the
// main thread, the one that created the loop.
class HeadlessEventLoop : public EventLoop {
 public:
  // Windows' shortest timer period; shorter intervals are raised to it.
  static constexpr std::uint32_t kMinimumTimerInterval = 10;

  HeadlessEventLoop();
  ~HeadlessEventLoop() override;

  // Runs until Quit, or until nothing can happen any more: no timer, no queued message,
  // no scheduled input.
  void Run() override;
  void Quit() override { quit_ = true; }
  bool QuitRequested() override { return quit_; }
  void ProcessMessages(std::uint32_t max_wait_ms) override;
  std::uint32_t TickCount() override { return now_ + tick_shift_; }
  bool RealTimeClock() const override { return false; }
  TimerId SetTimer(std::uint32_t interval_ms, std::function<void()> callback) override;
  void KillTimer(TimerId id) override;
  void PostToMainThread(std::function<void()> task) override;
  void RunOnMainThreadAndWait(std::function<void()> task) override;
  void SetInputHook(std::function<bool(const InputEvent&)> hook) override;

  // Test controls.
  // Queues an input message; it is delivered by the next ProcessMessages.
  void Inject(const InputEvent& event);
  // Delivers an input message once the clock has reached `tick`.
  void InjectAt(std::uint32_t tick, const InputEvent& event);
  // Runs everything that falls due within the next `ms` milliseconds and leaves the
  // clock `ms` later; stops early when Quit is called.
  void RunFor(std::uint32_t ms);
  void Advance(std::uint32_t ms) { RunFor(ms); }
  // The tick count jumps by `ms`, forward or back (wrapping as the system's does), as for
  // whoever reads the clock when the system's time is set; timers and scheduled input keep
  // their own course, as the system's timers do.
  void JumpTickCount(std::int64_t ms) { tick_shift_ += static_cast<std::uint32_t>(ms); }
  // Clears a Quit, so that the loop may run again.
  void ResetQuit() { quit_ = false; }
  // Waits in real time until another thread has posted a task (true) or the time is up.
  bool WaitForPosted(std::chrono::milliseconds limit);

  // What became of the input: the messages the hook let through reach the dispatch
  // handler (the window under the input), in order; swallowed ones are only counted.
  void SetDispatchHandler(std::function<void(const InputEvent&)> handler) {
    dispatch_ = std::move(handler);
  }
  const std::vector<InputEvent>& dispatched() const { return dispatched_; }
  std::size_t swallowed() const { return swallowed_; }
  std::size_t timer_count() const { return timers_.size(); }
  bool has_timer(TimerId id) const { return timers_.count(id) != 0; }
  // The interval of a live timer, 0 when there is none of that id.
  std::uint32_t timer_interval(TimerId id) const;

 private:
  struct Timer {
    std::uint32_t interval = 0;
    std::uint64_t due = 0;
    std::shared_ptr<std::function<void()>> callback;
  };
  struct Message {
    std::function<void()> task;  // a posted task, or else
    InputEvent input;            // an input message
  };

  // Runs the queued messages and the due timers once; answers how many ran.
  std::size_t RunPending();
  bool FireDueTimer();
  void Deliver(const InputEvent& event);
  void MoveScheduledInput();
  // The earliest tick at which a timer or a scheduled input falls due, if any.
  bool NextWake(std::uint64_t& tick) const;
  bool QueueEmpty();

  std::uint64_t now_64_ = 0;
  std::uint32_t now_ = 0;
  std::uint32_t tick_shift_ = 0;  // added to the tick count by JumpTickCount
  bool quit_ = false;
  TimerId next_id_ = 1;
  std::map<TimerId, Timer> timers_;
  std::multimap<std::uint64_t, InputEvent> scheduled_;
  std::function<bool(const InputEvent&)> hook_;
  std::function<void(const InputEvent&)> dispatch_;
  std::vector<InputEvent> dispatched_;
  std::size_t swallowed_ = 0;

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Message> queue_;
};

}  // namespace velora::platform::headless
