// The timers of an event loop that keeps its own clock: periodic callbacks ordered by when
// they fall due, so that every backend's timers behave alike whatever its system's do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <unordered_map>
#include <vector>

#include "platform/event_loop.h"

namespace velora::platform {

// Periodic timers on one thread, driven by the loop's clock in milliseconds. A timer may
// be killed inside its own callback; a callback that pumps messages (and so runs the
// queue again) does not receive its own timer again meanwhile. A late tick is not caught
// up: the next one comes an interval after it.
class TimerQueue {
 public:
  using TimerId = EventLoop::TimerId;

  // A timer whose first tick comes `interval_ms` (at least 1) after `now`.
  TimerId Add(std::uint64_t now, std::uint32_t interval_ms, std::function<void()> callback);
  void Remove(TimerId id);

  // When the next live timer falls due; the largest value when there is none.
  std::uint64_t NextDue();

  // The live timers: how many, and the interval of one (0 when none has that id).
  std::size_t Count() const { return timers_.size(); }
  std::uint32_t Interval(TimerId id) const;

  // Runs the callbacks of the timers due at `now`, earliest first (of those due at once,
  // the one set first). Answers whether any ran.
  bool RunDue(std::uint64_t now);

 private:
  struct Timer {
    std::uint32_t interval = 0;
    std::uint64_t due = 0;
    std::shared_ptr<std::function<void()>> callback;
    bool running = false;
  };
  struct Due {
    std::uint64_t due;
    TimerId id;
    bool operator>(const Due& o) const { return due != o.due ? due > o.due : id > o.id; }
  };

  std::unordered_map<TimerId, Timer> timers_;
  // Entries of killed or rescheduled timers stay until they reach the top.
  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due_;
  TimerId next_id_ = 1;
};

}  // namespace velora::platform
