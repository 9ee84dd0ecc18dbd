// The tasks other threads post to an event loop's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace velora::platform {

// Tasks queued from any thread and run on the loop's thread in the order they came.
// Tasks never run are dropped with the queue: a waiter on one is released then.
class TaskQueue {
 public:
  TaskQueue() = default;
  ~TaskQueue();
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Queues a task; safe from any thread. Wakes a WaitFor. Answers true for the first
  // task since the loop last took a native wake-up (WakeUpTaken): the caller then sends
  // one. After Push the caller touches nothing of the loop: once the task is queued the
  // loop may run it and go away.
  bool Push(std::function<void()> task);

  // The loop's thread received the native wake-up it was sent.
  void WakeUpTaken();

  // Runs the tasks queued so far, one at a time (so that a task that pumps messages
  // itself keeps the order). Answers whether any ran.
  bool RunPending();

  // Sleeps up to `ms` until a task is queued, `stop` answers true, or Notify is called.
  // Answers whether a task is queued.
  bool WaitFor(std::uint64_t ms, const std::function<bool()>& stop);
  void Notify();

  bool Empty();

  // Drops the tasks not yet run, releasing their waiters.
  void DropAll();

 private:
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> tasks_;
  bool wake_up_sent_ = false;
};

// Runs `task` on the loop's thread through `post` and waits until it has run, or has
// been dropped unrun with the loop's queue. For the other threads of a loop.
void PostAndWait(const std::function<void(std::function<void()>)>& post,
                 std::function<void()> task);

}  // namespace velora::platform
