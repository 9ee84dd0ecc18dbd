// Posted tasks of the event loops.
#include "platform/task_queue.h"

#include <future>
#include <memory>
#include <utility>

namespace velora::platform {

TaskQueue::~TaskQueue() {
  DropAll();
}

void TaskQueue::DropAll() {
  // Tasks that never ran release their waiters (their promises break) as they go, after
  // the lock is given back.
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(tasks_);
}

bool TaskQueue::Push(std::function<void()> task) {
  // Everything happens under the lock, the notification too, so that a poster's last
  // touch of the queue is ordered before the destructor, which takes the lock.
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  queued_.notify_all();
  const bool send_wake_up = !wake_up_sent_;
  wake_up_sent_ = true;
  return send_wake_up;
}

void TaskQueue::WakeUpTaken() {
  std::lock_guard lock(mutex_);
  wake_up_sent_ = false;
}

bool TaskQueue::RunPending() {
  std::size_t count;
  {
    std::lock_guard lock(mutex_);
    count = tasks_.size();
  }
  bool ran = false;
  for (; count > 0; --count) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ran = true;
  }
  return ran;
}

bool TaskQueue::WaitFor(std::uint64_t ms, const std::function<bool()>& stop) {
  std::unique_lock lock(mutex_);
  queued_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !tasks_.empty() || stop(); });
  return !tasks_.empty();
}

void TaskQueue::Notify() {
  queued_.notify_all();
}

bool TaskQueue::Empty() {
  std::lock_guard lock(mutex_);
  return tasks_.empty();
}

void PostAndWait(const std::function<void(std::function<void()>)>& post,
                 std::function<void()> task) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  post([task = std::move(task), done = std::move(done)] {
    task();
    done->set_value();
  });
  // Also returns when the queue is dropped with the task unrun (broken promise).
  finished.wait();
}

}  // namespace velora::platform
