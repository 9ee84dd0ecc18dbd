// The timer component on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/event_loop.h"

namespace velora::platform {

// A timer component on the user-interface thread: while enabled (and given a handler and
// a non-zero interval) OnTimer runs every Interval milliseconds. Enabling it, or changing
// the interval while it runs, starts the period afresh from now.
class Timer {
 public:
  explicit Timer(EventLoop& loop, std::uint32_t interval_ms = 1000);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  std::uint32_t Interval() const { return interval_; }
  void SetInterval(std::uint32_t interval_ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Whether the event loop has a timer running for this one now.
  bool Running() const { return id_ != 0; }

  std::function<void()> OnTimer;

 private:
  void Update();

  EventLoop& loop_;
  std::uint32_t interval_;
  bool enabled_ = true;
  EventLoop::TimerId id_ = 0;
};

}  // namespace velora::platform
