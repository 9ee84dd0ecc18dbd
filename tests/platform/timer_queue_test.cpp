// The timer queue of the event loops, on a clock the test moves.
#include "platform/timer_queue.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace velora::platform {
namespace {

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

TEST(TimerQueueTest, TimersFireInOrderOfDueThenOfSetting) {
  TimerQueue q;
  std::vector<std::string> fired;
  q.Add(0, 30, [&] { fired.push_back("c30"); });
  q.Add(0, 10, [&] { fired.push_back("a10"); });
  q.Add(0, 10, [&] { fired.push_back("b10"); });
  EXPECT_EQ(q.NextDue(), 10u);
  EXPECT_FALSE(q.RunDue(9));
  EXPECT_TRUE(fired.empty());
  // At 30 each 10 ms timer is due three times but fires once: no catching up.
  EXPECT_TRUE(q.RunDue(30));
  EXPECT_EQ(fired, (std::vector<std::string>{"a10", "b10", "c30"}));
  // The next ticks come an interval after the late one.
  EXPECT_EQ(q.NextDue(), 40u);
  fired.clear();
  q.RunDue(40);
  EXPECT_EQ(fired, (std::vector<std::string>{"a10", "b10"}));
  EXPECT_EQ(q.NextDue(), 50u);
}

TEST(TimerQueueTest, OnTimeTicksKeepTheirPeriod) {
  TimerQueue q;
  std::vector<std::uint64_t> at;
  std::uint64_t now = 5;
  q.Add(now, 20, [&] { at.push_back(now); });
  // Served a little late each time: the period stays on 25, 45, 65.
  for (now = 26; now < 70; now += 20) q.RunDue(now);
  EXPECT_EQ(at, (std::vector<std::uint64_t>{26, 46, 66}));
  EXPECT_EQ(q.NextDue(), 85u);
}

TEST(TimerQueueTest, ZeroIntervalIsOneMillisecond) {
  TimerQueue q;
  int count = 0;
  q.Add(100, 0, [&] { ++count; });
  EXPECT_EQ(q.NextDue(), 101u);
  q.RunDue(101);
  q.RunDue(101);  // not due again at the same time
  EXPECT_EQ(count, 1);
}

TEST(TimerQueueTest, KilledTimersNeverFireAndLeaveNothingDue) {
  TimerQueue q;
  int count = 0;
  const auto id = q.Add(0, 10, [&] { ++count; });
  q.Remove(id);
  q.Remove(id);     // twice: no harm
  q.Remove(12345);  // unknown: no harm
  EXPECT_EQ(q.NextDue(), kNever);
  EXPECT_FALSE(q.RunDue(1000));
  EXPECT_EQ(count, 0);
}

// A callback may kill its own timer, or one due after it at the same time.
TEST(TimerQueueTest, CallbacksMayKillTimers) {
  TimerQueue q;
  std::vector<std::string> fired;
  TimerQueue::TimerId self = 0, later = 0;
  self = q.Add(0, 10, [&] {
    fired.push_back("self");
    q.Remove(self);
    q.Remove(later);
  });
  later = q.Add(0, 10, [&] { fired.push_back("later"); });
  int other = 0;
  q.Add(0, 10, [&] { ++other; });
  q.RunDue(10);
  q.RunDue(20);
  EXPECT_EQ(fired, (std::vector<std::string>{"self"}));
  EXPECT_EQ(other, 2);
}

// A callback that runs the queue again (a transition pumping messages) does not receive
// its own timer meanwhile; the others keep firing, and a timer set inside fires too.
TEST(TimerQueueTest, ACallbackThatPumpsIsNotReentered) {
  TimerQueue q;
  int outer = 0, inner_other = 0, made = 0;
  std::uint64_t now = 0;
  q.Add(0, 10, [&] {
    ++outer;
    if (outer > 1) return;
    q.Add(now, 5, [&] { ++made; });
    for (now = 11; now <= 60; ++now) q.RunDue(now);
  });
  q.Add(0, 10, [&] { ++inner_other; });
  q.RunDue(10);
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(inner_other, 6);  // at 10, then 20 .. 60 while the first one pumped
  EXPECT_EQ(made, 10);        // every 5 ms from 15 to 60
  // Once it has returned it fires again.
  q.RunDue(70);
  EXPECT_EQ(outer, 2);
}

}  // namespace
}  // namespace velora::platform
