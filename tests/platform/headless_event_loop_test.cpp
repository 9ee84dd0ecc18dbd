// The headless event loop: the loop contract on its virtual clock, and the test controls
// the other tests drive it with.
#include "platform/headless/headless_event_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/event_loop_contract.h"

namespace velora::platform::headless {
namespace {

using testing::EventLoopContractTest;

INSTANTIATE_TEST_SUITE_P(Headless, EventLoopContractTest,
                         ::testing::Values(testing::LoopFactory{
                             .name = "Headless",
                             .make = [] { return std::make_unique<HeadlessEventLoop>(); },
                             .press_key =
                                 [](EventLoop& loop, std::int32_t key) {
                                   static_cast<HeadlessEventLoop&>(loop).Inject(
                                       {.kind = InputKind::kKeyDown, .key = key});
                                 }}),
                         [](const auto& info) { return info.param.name; });

InputEvent Key(std::int32_t key) {
  return {.kind = InputKind::kKeyDown, .key = key};
}

std::vector<std::int32_t> Keys(const std::vector<InputEvent>& events) {
  std::vector<std::int32_t> keys;
  for (const InputEvent& e : events) keys.push_back(e.key);
  return keys;
}

TEST(HeadlessEventLoopTest, WaitingMovesTheClockToTheNextTimerOrByTheLongestWait) {
  HeadlessEventLoop loop;
  int fired = 0;
  const auto id = loop.SetTimer(250, [&] { ++fired; });
  loop.ProcessMessages(1000);
  EXPECT_EQ(loop.TickCount(), 250u);
  EXPECT_EQ(fired, 1);
  loop.KillTimer(id);
  loop.ProcessMessages(1000);
  EXPECT_EQ(loop.TickCount(), 1250u);
  // Without a wait the clock stays.
  loop.ProcessMessages(0);
  EXPECT_EQ(loop.TickCount(), 1250u);
}

TEST(HeadlessEventLoopTest, TimersShorterThanTheSystemsShortestPeriodAreRaisedToIt) {
  HeadlessEventLoop loop;
  const auto short_id = loop.SetTimer(1, [] {});
  const auto long_id = loop.SetTimer(25, [] {});
  EXPECT_EQ(loop.timer_interval(short_id), HeadlessEventLoop::kMinimumTimerInterval);
  EXPECT_EQ(loop.timer_interval(long_id), 25u);
  EXPECT_EQ(loop.timer_count(), 2u);
  loop.KillTimer(short_id);
  EXPECT_FALSE(loop.has_timer(short_id));
  EXPECT_TRUE(loop.has_timer(long_id));
  EXPECT_EQ(loop.timer_interval(short_id), 0u);
}

// Injected input goes to the hook and, unless swallowed, on to the dispatch handler, in
// order with the tasks posted meanwhile; scheduled input comes at its tick, one in the
// past at once.
TEST(HeadlessEventLoopTest, InputIsDeliveredInOrderAtItsTickAndSwallowedInputIsCounted) {
  HeadlessEventLoop loop;
  std::vector<std::int32_t> order;
  loop.SetInputHook([&](const InputEvent& e) {
    order.push_back(e.key);
    return e.key == 27;
  });
  loop.SetDispatchHandler([&](const InputEvent& e) { order.push_back(-e.key); });
  loop.Inject(Key('A'));
  loop.PostToMainThread([&] { order.push_back(0); });
  loop.Inject(Key(27));
  loop.InjectAt(500, Key('B'));
  loop.ProcessMessages(0);
  EXPECT_EQ(order, (std::vector<std::int32_t>{'A', -'A', 0, 27}));
  loop.RunFor(499);
  EXPECT_EQ(order.size(), 4u);
  loop.RunFor(1);
  EXPECT_EQ(order.back(), -'B');
  loop.InjectAt(100, Key('C'));  // long past
  loop.ProcessMessages(0);
  EXPECT_EQ(order.back(), -'C');
  EXPECT_EQ(Keys(loop.dispatched()), (std::vector<std::int32_t>{'A', 'B', 'C'}));
  EXPECT_EQ(loop.swallowed(), 1u);
  EXPECT_EQ(loop.TickCount(), 500u);
}

TEST(HeadlessEventLoopTest, RunEndsWhenNothingCanHappenAnyMore) {
  HeadlessEventLoop loop;
  loop.Run();  // nothing at all
  EXPECT_EQ(loop.TickCount(), 0u);
  // A scheduled input keeps it running until it has come, as a timer does until killed.
  loop.InjectAt(7000, Key('A'));
  int ticks = 0;
  EventLoop::TimerId id = 0;
  id = loop.SetTimer(1000, [&] {
    if (++ticks == 3) loop.KillTimer(id);
  });
  loop.Run();
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(loop.dispatched().size(), 1u);
  EXPECT_EQ(loop.TickCount(), 7000u);
  EXPECT_FALSE(loop.QuitRequested());
}

// After a Quit the virtual clock still moves while someone waits on it, so a wait for a
// time ends; RunFor stops at once.
TEST(HeadlessEventLoopTest, AfterQuitWaitsStillMoveTheClockAndRunForStops) {
  HeadlessEventLoop loop;
  loop.Quit();
  loop.ProcessMessages(40);
  EXPECT_EQ(loop.TickCount(), 40u);
  loop.RunFor(1000);
  EXPECT_EQ(loop.TickCount(), 40u);
  loop.ResetQuit();
  loop.RunFor(1000);
  EXPECT_EQ(loop.TickCount(), 1040u);
}

TEST(HeadlessEventLoopTest, AJumpOfTheTickCountLeavesTimersOnTheirCourse) {
  HeadlessEventLoop loop;
  std::vector<std::uint32_t> at;
  loop.SetTimer(100, [&] { at.push_back(loop.TickCount()); });
  loop.RunFor(150);
  loop.JumpTickCount(-1000);
  loop.RunFor(100);
  // The second tick came 100 ms after the first, on a tick count moved back by 1000.
  EXPECT_EQ(at, (std::vector<std::uint32_t>{100u, 200u - 1000u}));
}

TEST(HeadlessEventLoopTest, WaitForPostedWaitsInRealTimeForAnotherThreadsTask) {
  HeadlessEventLoop loop;
  EXPECT_FALSE(loop.WaitForPosted(std::chrono::milliseconds(20)));
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    loop.PostToMainThread([] {});
  });
  EXPECT_TRUE(loop.WaitForPosted(std::chrono::seconds(20)));
  poster.join();
  // A Quit does not end the wait: only a task or the time does.
  loop.ProcessMessages(0);
  loop.Quit();
  EXPECT_FALSE(loop.WaitForPosted(std::chrono::milliseconds(20)));
}

}  // namespace
}  // namespace velora::platform::headless
