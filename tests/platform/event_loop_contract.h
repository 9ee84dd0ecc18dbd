// The contract of EventLoop, written once and run against every loop that implements it:
// each test program of a backend instantiates EventLoopContractTest with its loops.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/event_loop.h"

namespace velora::platform::testing {

// How to make one kind of loop, and how to give it input of its own system.
struct LoopFactory {
  std::string name;
  // The loop of the calling thread (its main thread).
  std::function<std::unique_ptr<EventLoop>()> make;
  // Queues a key press with this virtual key code as the system's own input, to be
  // delivered by the loop's next ProcessMessages; empty where there is no such way.
  std::function<void(EventLoop&, std::int32_t)> press_key;
};

inline void PrintTo(const LoopFactory& f, std::ostream* os) {
  *os << f.name;
}

class EventLoopContractTest : public ::testing::TestWithParam<LoopFactory> {
 protected:
  void SetUp() override { loop_ = GetParam().make(); }
  void TearDown() override { loop_.reset(); }

  // Processes messages until `done` holds, for at most a few seconds of the wall clock.
  bool PumpUntil(const std::function<bool()>& done);
  // Processes messages for `ms` milliseconds of the loop's own clock.
  void PumpFor(std::uint32_t ms);

  std::unique_ptr<EventLoop> loop_;
};

}  // namespace velora::platform::testing
