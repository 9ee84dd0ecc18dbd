// The event loop on a virtual clock for tests and offline rendering.
#include "platform/headless/headless_event_loop.h"

#include <algorithm>
#include <future>
#include <limits>
#include <thread>

namespace velora::platform::headless {
namespace {
// The thread that created the (last) loop counts as the main thread.
thread_local bool t_main_thread = false;
}  // namespace

HeadlessEventLoop::HeadlessEventLoop() {
  t_main_thread = true;
}

HeadlessEventLoop::~HeadlessEventLoop() = default;

void HeadlessEventLoop::Run() {
  while (!quit_) {
    if (QueueEmpty() && timers_.empty() && scheduled_.empty()) return;
    // With the longest wait allowed, the clock jumps straight to the next timer or scheduled
    // input.
    ProcessMessages(std::numeric_limits<std::uint32_t>::max());
  }
}

void HeadlessEventLoop::ProcessMessages(std::uint32_t max_wait_ms) {
  // Once something has run, the call ends with the clock unmoved, so the caller can react at the
  // same tick.
  if (RunPending() > 0) return;
  // Nothing due: "wait" by moving the clock to the next thing that falls due, or by the
  // longest allowed wait, and handle what is due then.
  std::uint64_t wake = now_64_ + max_wait_ms;
  std::uint64_t next = 0;
  if (NextWake(next) && next < wake) wake = next;
  now_64_ = std::max(now_64_, wake);
  // The 32-bit tick wraps after about 49.7 days; due times are compared in 64 bits and keep their
  // order across the wrap.
  now_ = static_cast<std::uint32_t>(now_64_);
  RunPending();
}

void HeadlessEventLoop::RunFor(std::uint32_t ms) {
  const std::uint64_t deadline = now_64_ + ms;
  while (!quit_) {
    if (RunPending() > 0) continue;
    // Checked only after RunPending finds nothing, so a timer due exactly at the deadline still
    // fires. With a 10 ms timer set at 0, RunFor(25) stops at 10, 20 and 25 and fires it twice.
    if (now_64_ >= deadline) break;
    std::uint64_t wake = deadline;
    std::uint64_t next = 0;
    if (NextWake(next) && next < wake) wake = next;
    now_64_ = std::max(now_64_, wake);
    now_ = static_cast<std::uint32_t>(now_64_);
  }
}

EventLoop::TimerId HeadlessEventLoop::SetTimer(std::uint32_t interval_ms,
                                               std::function<void()> callback) {
  const TimerId id = next_id_++;
  Timer t;
  // An interval of 0 would leave the timer due again at the same tick, and the firing loop in
  // RunPending would never end.
  t.interval = std::max(interval_ms, kMinimumTimerInterval);
  t.due = now_64_ + t.interval;
  t.callback = std::make_shared<std::function<void()>>(std::move(callback));
  timers_.emplace(id, std::move(t));
  return id;
}

void HeadlessEventLoop::KillTimer(TimerId id) {
  timers_.erase(id);
}

std::uint32_t HeadlessEventLoop::timer_interval(TimerId id) const {
  const auto it = timers_.find(id);
  return it == timers_.end() ? 0 : it->second.interval;
}

void HeadlessEventLoop::PostToMainThread(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(Message{std::move(task), {}});
  }
  posted_.notify_all();
}

void HeadlessEventLoop::RunOnMainThreadAndWait(std::function<void()> task) {
  // Queueing here would deadlock: the main thread would wait for a task that only it can run.
  if (t_main_thread) {
    task();
    return;
  }
  // std::function needs a copyable callable and a promise can only be moved, so the task holds it
  // through a shared pointer.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  PostToMainThread([task = std::move(task), done] {
    try {
      task();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  // Rethrows in the waiting thread whatever the task threw.
  finished.get();
}

void HeadlessEventLoop::SetInputHook(std::function<bool(const InputEvent&)> hook) {
  hook_ = std::move(hook);
}

void HeadlessEventLoop::Inject(const InputEvent& event) {
  std::lock_guard lock(mutex_);
  queue_.push_back(Message{{}, event});
}

void HeadlessEventLoop::InjectAt(std::uint32_t tick, const InputEvent& event) {
  // Ticks before now are taken as now; the clock never goes back.
  const std::uint64_t base = now_64_ - now_;
  // The base holds the clock's upper 32 bits. At 2^32 + 500, tick 800 becomes 2^32 + 800, while
  // tick 100 is already past and becomes now.
  std::uint64_t at = base + tick;
  if (at < now_64_) at = now_64_;
  scheduled_.emplace(at, event);
}

bool HeadlessEventLoop::WaitForPosted(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Returns at once when the queue already holds something, injected input included.
  return posted_.wait_for(lock, limit, [&] { return !queue_.empty(); });
}

bool HeadlessEventLoop::QueueEmpty() {
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

void HeadlessEventLoop::MoveScheduledInput() {
  while (!scheduled_.empty() && scheduled_.begin()->first <= now_64_) {
    Inject(scheduled_.begin()->second);
    scheduled_.erase(scheduled_.begin());
  }
}

bool HeadlessEventLoop::NextWake(std::uint64_t& tick) const {
  bool any = false;
  // The map is ordered by id, not by due time, so every timer is looked at.
  for (const auto& [id, t] : timers_) {
    if (!any || t.due < tick) tick = t.due;
    any = true;
  }
  if (!scheduled_.empty() && (!any || scheduled_.begin()->first < tick)) {
    tick = scheduled_.begin()->first;
    any = true;
  }
  return any;
}

std::size_t HeadlessEventLoop::RunPending() {
  MoveScheduledInput();
  std::deque<Message> batch;
  {
    std::lock_guard lock(mutex_);
    // Taking the whole queue lets handlers post or inject without meeting the held lock; what they
    // add waits for the next call.
    batch.swap(queue_);
  }
  std::size_t count = batch.size();
  for (Message& m : batch) {
    if (m.task) {
      m.task();
    } else {
      Deliver(m.input);
    }
  }
  while (FireDueTimer()) ++count;
  return count;
}

bool HeadlessEventLoop::FireDueTimer() {
  auto due = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    // The strict comparison lets the lower id go first when two timers are due at the same tick.
    if (it->second.due <= now_64_ && (due == timers_.end() || it->second.due < due->second.due))
      due = it;
  }
  if (due == timers_.end()) return false;
  // Set before the callback runs, because a callback that kills its own timer leaves this iterator
  // invalid.
  due->second.due = now_64_ + due->second.interval;
  // The callback stays alive while it runs, even when it kills its own timer.
  const std::shared_ptr<std::function<void()>> callback = due->second.callback;
  (*callback)();
  return true;
}

void HeadlessEventLoop::Deliver(const InputEvent& event) {
  if (hook_) {
    // The hook may replace itself while it runs.
    const auto hook = hook_;
    if (hook(event)) {
      ++swallowed_;
      return;
    }
  }
  // Recorded even when no dispatch handler is set.
  dispatched_.push_back(event);
  if (dispatch_) dispatch_(event);
}

}  // namespace velora::platform::headless
