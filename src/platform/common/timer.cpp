// The timer component on the user-interface thread.
#include "platform/common/timer.h"

namespace velora::platform {

Timer::Timer(EventLoop& loop, std::uint32_t interval_ms) : loop_(loop), interval_(interval_ms) {}

Timer::~Timer() {
  if (id_) loop_.KillTimer(id_);
}

void Timer::SetInterval(std::uint32_t interval_ms) {
  if (interval_ms == interval_) return;
  interval_ = interval_ms;
  Update();
}

void Timer::SetEnabled(bool enabled) {
  if (enabled == enabled_ && (!enabled || id_)) return;
  enabled_ = enabled;
  Update();
}

void Timer::Update() {
  if (id_) {
    loop_.KillTimer(id_);
    id_ = 0;
  }
  if (!enabled_ || interval_ == 0) return;
  id_ = loop_.SetTimer(interval_, [this] {
    // A copy: the handler may free this timer, and with it OnTimer, while it runs.
    const std::function<void()> handler = OnTimer;
    if (handler) handler();
  });
}

}  // namespace velora::platform
