// The event loop written once over the shared timer and task queues.
#include "platform/common/queued_event_loop.h"

#include <algorithm>
#include <utility>

namespace velora::platform {
namespace {

// Run waits this long at a time; anything that arrives ends the wait sooner.
constexpr std::uint32_t kRunWaitMs = 60 * 60 * 1000;

}  // namespace

QueuedEventLoop::QueuedEventLoop(std::shared_ptr<Waker> waker,
                                 std::uint32_t minimum_timer_interval_ms)
    : main_thread_(std::this_thread::get_id()),
      waker_(std::move(waker)),
      minimum_timer_interval_(std::max<std::uint32_t>(minimum_timer_interval_ms, 1)) {}

// The task queue goes with the loop; the backend's destructor has dropped its tasks already.
QueuedEventLoop::~QueuedEventLoop() = default;

void QueuedEventLoop::Run() {
  Start();
  while (!quit_.load()) {
    if (!MoreMayArrive() && Idle()) return;
    ProcessMessages(kRunWaitMs);
  }
}

void QueuedEventLoop::Quit() {
  quit_.store(true);
  tasks_.Notify();
  waker_->Wake();
}

void QueuedEventLoop::ProcessMessages(std::uint32_t max_wait_ms) {
  Start();
  if (DispatchPending() || max_wait_ms == 0) return;
  const std::uint64_t deadline = Now() + max_wait_ms;
  for (;;) {
    const std::uint64_t now = Now();
    // After a Quit a loop on the wall clock waits no more, so that the show ends at once.
    // A virtual clock still moves on: whoever waits on it for a time would never get there.
    if ((quit_.load() && RealTimeClock()) || now >= deadline) return;
    std::uint64_t until = deadline;
    if (const std::uint64_t due = timers_.NextDue(); due < until) until = std::max(due, now);
    const bool handled = Wait(until - now);
    if (DispatchPending() || handled) return;
  }
}

EventLoop::TimerId QueuedEventLoop::SetTimer(std::uint32_t interval_ms,
                                             std::function<void()> callback) {
  Start();
  return timers_.Add(Now(), std::max(interval_ms, minimum_timer_interval_), std::move(callback));
}

void QueuedEventLoop::KillTimer(TimerId id) {
  timers_.Remove(id);
}

void QueuedEventLoop::PostToMainThread(std::function<void()> task) {
  // Our own reference to the waker: once the task is queued the loop may run it and go.
  const std::shared_ptr<Waker> waker = waker_;
  if (tasks_.Push(std::move(task))) waker->Wake();
}

void QueuedEventLoop::RunOnMainThreadAndWait(std::function<void()> task) {
  if (std::this_thread::get_id() == main_thread_) {
    task();
    return;
  }
  PostAndWait([this](std::function<void()> t) { PostToMainThread(std::move(t)); }, std::move(task));
}

void QueuedEventLoop::SetInputHook(std::function<bool(const InputEvent&)> hook) {
  hook_ =
      hook ? std::make_shared<std::function<bool(const InputEvent&)>>(std::move(hook)) : nullptr;
}

bool QueuedEventLoop::OfferInput(const InputEvent& input) {
  // A copy: the hook may replace or remove itself while it runs.
  const std::shared_ptr<std::function<bool(const InputEvent&)>> hook = hook_;
  return hook && (*hook)(input);
}

bool QueuedEventLoop::DispatchPending() {
  bool handled = Pump();
  // Whatever wake-up was sent has been taken by now (the wait or the pump consumed it), and
  // the tasks below run next: a task posted from here on sends a wake-up of its own.
  tasks_.WakeUpTaken();
  if (tasks_.RunPending()) handled = true;
  return timers_.RunDue(Now()) || handled;
}

bool QueuedEventLoop::WaitForTasks(std::uint64_t ms, bool until_quit) {
  return tasks_.WaitFor(ms, [this, until_quit] { return until_quit && quit_.load(); });
}

bool QueuedEventLoop::Idle() {
  return tasks_.Empty() && timers_.Count() == 0;
}

}  // namespace velora::platform
