// The timer queue of the event loops.
#include "platform/timer_queue.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace velora::platform {

TimerQueue::TimerId TimerQueue::Add(std::uint64_t now, std::uint32_t interval_ms,
                                    std::function<void()> callback) {
  const TimerId id = next_id_++;
  if (next_id_ == 0) next_id_ = 1;
  Timer t;
  t.interval = std::max<std::uint32_t>(interval_ms, 1);
  t.due = now + t.interval;
  t.callback = std::make_shared<std::function<void()>>(std::move(callback));
  due_.push({t.due, id});
  timers_[id] = std::move(t);
  return id;
}

void TimerQueue::Remove(TimerId id) {
  timers_.erase(id);
}

std::uint32_t TimerQueue::Interval(TimerId id) const {
  const auto it = timers_.find(id);
  return it == timers_.end() ? 0 : it->second.interval;
}

std::uint64_t TimerQueue::NextDue() {
  while (!due_.empty()) {
    const Due& top = due_.top();
    const auto it = timers_.find(top.id);
    if (it != timers_.end() && it->second.due == top.due) return top.due;
    due_.pop();  // killed or rescheduled
  }
  return std::numeric_limits<std::uint64_t>::max();
}

bool TimerQueue::RunDue(std::uint64_t now) {
  bool fired = false;
  while (NextDue() <= now) {
    const Due top = due_.top();
    due_.pop();
    Timer& t = timers_[top.id];
    // No catching up after a late tick: the next one comes an interval from now.
    t.due = top.due + t.interval > now ? top.due + t.interval : now + t.interval;
    due_.push({t.due, top.id});
    // A callback that pumps messages does not receive its own timer again meanwhile.
    if (t.running) continue;
    t.running = true;
    // The callback may kill its timer (or set others): it runs from its own copy, and
    // the running mark is cleared only if the timer still exists.
    const std::shared_ptr<std::function<void()>> callback = t.callback;
    struct Done {
      TimerQueue* queue;
      TimerId id;
      ~Done() {
        const auto it = queue->timers_.find(id);
        if (it != queue->timers_.end()) it->second.running = false;
      }
    } done{this, top.id};
    (*callback)();
    fired = true;
  }
  return fired;
}

}  // namespace velora::platform
