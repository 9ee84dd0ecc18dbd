// The event loop on a virtual clock for tests and offline rendering.
#include "platform/headless/headless_event_loop.h"

#include <algorithm>
#include <memory>

namespace velora::platform::headless {
namespace {

// Nothing sleeps on a virtual clock, so a wake-up has nothing to end; a real-time waiter
// (WaitForPosted) sleeps on the task queue, which every post notifies.
class NoWake final : public Waker {
 public:
  void Wake() override {}
};

}  // namespace

HeadlessEventLoop::HeadlessEventLoop()
    : QueuedEventLoop(std::make_shared<NoWake>(), kMinimumTimerInterval) {}

HeadlessEventLoop::~HeadlessEventLoop() {
  DropTasks();
}

void HeadlessEventLoop::Inject(const InputEvent& event) {
  PostToMainThread([this, event] { Deliver(event); });
}

void HeadlessEventLoop::InjectAt(std::uint32_t tick, const InputEvent& event) {
  // Ticks before now are taken as now; the clock never goes back.
  const std::uint64_t base = now_ - static_cast<std::uint32_t>(now_);
  std::uint64_t at = base + tick;
  if (at < now_) at = now_;
  scheduled_.emplace(at, event);
}

void HeadlessEventLoop::RunFor(std::uint32_t ms) {
  const std::uint64_t deadline = now_ + ms;
  while (!QuitRequested()) {
    if (DispatchPending()) continue;
    if (now_ >= deadline) break;
    MoveClockTowards(std::min(deadline, NextTimerDue()));
  }
}

bool HeadlessEventLoop::WaitForPosted(std::chrono::milliseconds limit) {
  const auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(limit.count(), 0));
  return WaitForTasks(ms, /*until_quit=*/false);
}

bool HeadlessEventLoop::Pump() {
  // Scheduled input that has come due joins the queue, behind what was posted before.
  while (!scheduled_.empty() && scheduled_.begin()->first <= now_) {
    Inject(scheduled_.begin()->second);
    scheduled_.erase(scheduled_.begin());
  }
  return false;
}

bool HeadlessEventLoop::Wait(std::uint64_t ms) {
  MoveClockTowards(now_ + ms);
  return false;
}

void HeadlessEventLoop::MoveClockTowards(std::uint64_t target) {
  if (!scheduled_.empty()) target = std::min(target, scheduled_.begin()->first);
  now_ = std::max(now_, target);
}

void HeadlessEventLoop::Deliver(const InputEvent& event) {
  if (OfferInput(event)) {
    ++swallowed_;
    return;
  }
  dispatched_.push_back(event);
  if (dispatch_) dispatch_(event);
}

}  // namespace velora::platform::headless
