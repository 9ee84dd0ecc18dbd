// The event loop on a virtual clock for tests and offline rendering.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/common/queued_event_loop.h"

namespace velora::platform::headless {

// An event loop on a virtual clock. Waiting never sleeps: when nothing is due, the clock
// jumps to the next timer (or by the longest allowed wait), so a show of an hour runs in
// the time its frames take to compose. Tests inject input, now or at a tick of the
// clock, and move the clock with Advance or RunFor.
//
// Everything but PostToMainThread, RunOnMainThreadAndWait and WaitForPosted is for the
// main thread, the one that created the loop.
class HeadlessEventLoop : public QueuedEventLoop {
 public:
  // Windows' shortest timer period; shorter intervals are raised to it.
  static constexpr std::uint32_t kMinimumTimerInterval = 10;

  HeadlessEventLoop();
  ~HeadlessEventLoop() override;

  std::uint32_t TickCount() override { return static_cast<std::uint32_t>(now_) + tick_shift_; }
  bool RealTimeClock() const override { return false; }

  // Test controls.
  // Queues an input message; it is delivered by the next ProcessMessages, in order with
  // the posted tasks.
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
  void ResetQuit() { ClearQuit(); }
  // Waits in real time until another thread has posted a task (true) or the time is up.
  bool WaitForPosted(std::chrono::milliseconds limit);

  // What became of the input: the messages the hook let through reach the dispatch
  // handler (the window under the input), in order; swallowed ones are only counted.
  void SetDispatchHandler(std::function<void(const InputEvent&)> handler) {
    dispatch_ = std::move(handler);
  }
  const std::vector<InputEvent>& dispatched() const { return dispatched_; }
  std::size_t swallowed() const { return swallowed_; }
  std::size_t timer_count() const { return timers().Count(); }
  bool has_timer(TimerId id) const { return timers().Interval(id) != 0; }
  // The interval of a live timer, 0 when there is none of that id.
  std::uint32_t timer_interval(TimerId id) const { return timers().Interval(id); }

 private:
  // The native part: the virtual clock, and the scheduled input as its messages.
  std::uint64_t Now() override { return now_; }
  bool Pump() override;
  bool Wait(std::uint64_t ms) override;
  bool MoreMayArrive() override { return !scheduled_.empty(); }

  void Deliver(const InputEvent& event);
  // Moves the clock to `target`, or sooner to the next scheduled input; never back.
  void MoveClockTowards(std::uint64_t target);

  std::uint64_t now_ = 0;
  std::uint32_t tick_shift_ = 0;  // added to the tick count by JumpTickCount
  std::multimap<std::uint64_t, InputEvent> scheduled_;
  std::function<void(const InputEvent&)> dispatch_;
  std::vector<InputEvent> dispatched_;
  std::size_t swallowed_ = 0;
};

}  // namespace velora::platform::headless
