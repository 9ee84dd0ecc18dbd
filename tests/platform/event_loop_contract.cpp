// The contract of EventLoop (event_loop.h), run against each loop that implements it: on
// a virtual clock the loop's time is what the loop says, on the wall clock it is real.
#include "platform/event_loop_contract.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace velora::platform::testing {

using Clock = std::chrono::steady_clock;

bool EventLoopContractTest::PumpUntil(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    loop_->ProcessMessages(10);
  }
  return true;
}

void EventLoopContractTest::PumpFor(std::uint32_t ms) {
  const std::uint32_t end = loop_->TickCount() + ms;
  while (static_cast<std::int32_t>(end - loop_->TickCount()) > 0) loop_->ProcessMessages(10);
}

namespace {

TEST_P(EventLoopContractTest, TimersFireInDueOrderOnTheMainThreadAndMayBeKilledInTheirCallback) {
  const auto main_thread = std::this_thread::get_id();
  std::vector<int> fired;
  std::vector<std::thread::id> threads;
  EventLoop::TimerId ids[3];
  const int intervals[3] = {60, 20, 40};
  for (int i = 0; i < 3; ++i) {
    ids[i] = loop_->SetTimer(intervals[i], [&, i] {
      fired.push_back(intervals[i]);
      threads.push_back(std::this_thread::get_id());
      loop_->KillTimer(ids[i]);  // one shot
    });
  }
  // A periodic timer that ends itself on its third tick.
  int ticks = 0;
  EventLoop::TimerId periodic = 0;
  periodic = loop_->SetTimer(10, [&] {
    if (++ticks == 3) loop_->KillTimer(periodic);
  });
  // A timer whose callback kills another one that is due at the same moment (or just
  // after it, when the clock moved on between the two).
  int victim_calls = 0;
  EventLoop::TimerId victim = 0;
  loop_->SetTimer(30, [&] { loop_->KillTimer(victim); });
  victim = loop_->SetTimer(30, [&] { ++victim_calls; });

  ASSERT_TRUE(PumpUntil([&] { return fired.size() == 3; }));
  PumpFor(150);

  EXPECT_EQ(fired, (std::vector<int>{20, 40, 60}));
  for (auto t : threads) EXPECT_EQ(t, main_thread);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(victim_calls, 0);
}

TEST_P(EventLoopContractTest, ATimerRepeatsAtItsIntervalUntilKilled) {
  int count = 0;
  const EventLoop::TimerId id = loop_->SetTimer(20, [&] { ++count; });
  PumpFor(300);
  loop_->KillTimer(id);
  // 15 on time; a busy machine serves some ticks late, and a late tick is not caught up.
  EXPECT_GE(count, 5);
  EXPECT_LE(count, 16);
  const int after_kill = count;
  PumpFor(100);
  EXPECT_EQ(count, after_kill);
}

// A callback that processes messages itself (a transition's frame loop) does not receive
// its own timer meanwhile; the other timers keep firing, and it fires again afterwards.
TEST_P(EventLoopContractTest, ACallbackThatPumpsDoesNotReceiveItsOwnTimerAgain) {
  int outer = 0, outer_depth = 0, deepest = 0, other = 0;
  loop_->SetTimer(20, [&] {
    ++outer;
    ++outer_depth;
    deepest = std::max(deepest, outer_depth);
    if (outer == 1) PumpFor(150);
    --outer_depth;
  });
  const EventLoop::TimerId other_id = loop_->SetTimer(20, [&] { ++other; });
  ASSERT_TRUE(PumpUntil([&] { return outer >= 2; }));
  loop_->KillTimer(other_id);
  EXPECT_EQ(deepest, 1);
  EXPECT_GE(other, 3);  // about 7 while the first call pumped
}

TEST_P(EventLoopContractTest, RunEndsOnQuitFromATimerAndReturnsAtOnceWhenQuitCameBefore) {
  int calls = 0;
  loop_->SetTimer(20, [&] {
    ++calls;
    loop_->Quit();
  });
  loop_->Run();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(loop_->QuitRequested());
  loop_->Run();  // returns at once
  EXPECT_EQ(calls, 1);
}

// Tasks from another thread run on the main thread in the order they were posted, and a
// Quit from that thread ends Run once they have.
TEST_P(EventLoopContractTest, TasksFromAnotherThreadRunOnTheMainThreadInOrderAndItsQuitEndsRun) {
  const auto main_thread = std::this_thread::get_id();
  std::vector<int> order;
  std::vector<std::thread::id> ran_on;
  std::atomic<bool> waited{false};
  // Something to do meanwhile: a loop that nothing else can reach (a virtual clock's)
  // returns from Run as soon as it has nothing left.
  loop_->SetTimer(50, [] {});
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) {
      loop_->PostToMainThread([&, i] {
        order.push_back(i);
        ran_on.push_back(std::this_thread::get_id());
      });
    }
    loop_->RunOnMainThreadAndWait([&] {
      order.push_back(5);
      ran_on.push_back(std::this_thread::get_id());
    });
    waited = true;
    loop_->Quit();
  });
  loop_->Run();
  worker.join();
  EXPECT_TRUE(waited.load());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  for (auto t : ran_on) EXPECT_EQ(t, main_thread);
}

TEST_P(EventLoopContractTest, ATaskPostedFromAnotherThreadEndsTheWait) {
  loop_->ProcessMessages(0);
  std::atomic<bool> ran{false};
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    loop_->PostToMainThread([&] { ran = true; });
  });
  const auto start = Clock::now();
  // Other messages may end a wait as well: wait again. A virtual clock does not wait in
  // real time at all; its loop takes the task once it has come.
  while (!ran && Clock::now() - start < std::chrono::seconds(20)) loop_->ProcessMessages(20000);
  const auto waited = Clock::now() - start;
  poster.join();
  EXPECT_TRUE(ran.load());
  EXPECT_LT(waited, std::chrono::seconds(10)) << "the wait ran to its end";
}

TEST_P(EventLoopContractTest, RunOnMainThreadAndWaitReturnsAfterTheMainThreadRanTheTask) {
  const auto main_thread = std::this_thread::get_id();
  std::vector<std::thread::id> ran_on;
  std::vector<int> seen_after;  // what the worker saw right after each hand-off
  std::atomic<bool> worker_done{false};
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) {
      loop_->RunOnMainThreadAndWait([&] { ran_on.push_back(std::this_thread::get_id()); });
      seen_after.push_back(static_cast<int>(ran_on.size()));
    }
    worker_done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return worker_done.load(); }));
  worker.join();
  EXPECT_EQ(seen_after, (std::vector<int>{1, 2, 3, 4, 5}));
  for (auto t : ran_on) EXPECT_EQ(t, main_thread);

  // On the main thread itself it runs at once.
  bool direct = false;
  loop_->RunOnMainThreadAndWait([&] { direct = true; });
  EXPECT_TRUE(direct);
}

TEST_P(EventLoopContractTest, AWaiterIsReleasedWhenTheLoopGoesAwayWithItsTaskUnrun) {
  std::atomic<bool> posted{false}, returned{false}, ran{false};
  // The worker holds the loop itself, not the test's pointer to it, which the main
  // thread clears below.
  EventLoop* loop = loop_.get();
  std::thread worker([&, loop] {
    loop->PostToMainThread([&] { posted = true; });
    loop->RunOnMainThreadAndWait([&] { ran = true; });
    returned = true;
  });
  // The worker's first task has come, so its second is about to be queued; it never runs.
  while (!posted) loop_->ProcessMessages(10);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  loop_.reset();
  worker.join();
  EXPECT_TRUE(returned.load());
}

TEST_P(EventLoopContractTest, TheInputHookSeesKeysInOrderAndMayReplaceOrRemoveItself) {
  if (!GetParam().press_key) GTEST_SKIP() << "no way to make input of this loop's system";
  loop_->ProcessMessages(0);
  std::vector<InputEvent> first, second;
  loop_->SetInputHook([&](const InputEvent& in) {
    first.push_back(in);
    // The hook replaces itself while it runs.
    loop_->SetInputHook([&](const InputEvent& next) {
      second.push_back(next);
      return true;
    });
    return true;
  });
  GetParam().press_key(*loop_, 'A');
  GetParam().press_key(*loop_, 27);
  GetParam().press_key(*loop_, 13);
  ASSERT_TRUE(PumpUntil([&] { return first.size() + second.size() >= 3; }));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].kind, InputKind::kKeyDown);
  EXPECT_EQ(first[0].key, 'A');
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].key, 27);
  EXPECT_EQ(second[1].key, 13);

  // An empty function removes the hook.
  loop_->SetInputHook({});
  GetParam().press_key(*loop_, ' ');
  for (int i = 0; i < 5; ++i) loop_->ProcessMessages(0);
  EXPECT_EQ(first.size() + second.size(), 3u);
}

}  // namespace
}  // namespace velora::platform::testing
