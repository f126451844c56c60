/*
 * Feeds a deque of tasks to a shared pool through a bounded number of drain workers. Post adds a
 * task and starts a worker while fewer than max_running_ are counted; a worker takes tasks from
 * the front until none is left. One mutex guards the deque and the count, and the worker that
 * brings running_ to zero wakes the waiters.
 */
#include "sdk/rux/framework/serial_task_queue.h"

#include <chrono>
#include <utility>

#include "common/tarvel/base/run_task.h"
#include "sdk/rux/framework/thread_pool_registry.h"

namespace tarvel {
namespace rux {

namespace {

// The queue whose task the thread runs, if any.
thread_local const SerialTaskQueue* current_queue = nullptr;

}  // namespace

SerialTaskQueue::SerialTaskQueue(const std::string& name, int max_running)
    : SerialTaskQueue(name, max_running, ThreadPoolRegistry::Instance()->Default()) {}

SerialTaskQueue::SerialTaskQueue(const std::string& name, int max_running,
                                 ThreadPoolInterface* pool)
    : pool_(pool), name_(name), running_(0), max_running_(max_running > 0 ? max_running : 1) {}

SerialTaskQueue::~SerialTaskQueue() { WaitIdle(); }

void SerialTaskQueue::SetName(const std::string& name) {
  MutexLock lock(&mutex_);
  name_ = name;
}

void SerialTaskQueue::Post(const Task& task) {
  MutexLock lock(&mutex_);
  tasks_.push_back(task);
  // At the limit no new worker is needed: a worker gives up its place under this same lock, and
  // only after seeing the deque empty. With a limit of 2, a third task waits for whichever worker
  // comes back first.
  if (running_ < max_running_) {
    // Counted only once scheduled: a drain counted but never scheduled would
    // keep WaitIdle waiting for ever. The task goes with a failed schedule.
    try {
      pool_->Schedule([this] { Drain(); });
    } catch (...) {
      // The lock has been held since push_back, so the last element is still this task.
      tasks_.pop_back();
      throw;
    }
    ++running_;
  }
}

void SerialTaskQueue::WaitIdle() {
  MutexLock lock(&mutex_);
  while (running_ > 0) idle_.Wait(&mutex_);
}

bool SerialTaskQueue::WaitIdleFor(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  MutexLock lock(&mutex_);
  while (running_ > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than a whole millisecond left truncates to 0 and counts as expired.
    if (left.count() <= 0) return false;
    idle_.TimedWait(&mutex_, static_cast<int>(left.count()));
  }
  return true;
}

bool SerialTaskQueue::IsCurrent() const { return current_queue == this; }

void SerialTaskQueue::Drain() {
  mutex_.Lock();
  while (!tasks_.empty()) {
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    mutex_.Unlock();
    const SerialTaskQueue* outer = current_queue;
    current_queue = this;
    RunTask(task);
    // Drops the task's captures while the mutex is free and current_queue still names this queue,
    // so a destructor among them may post here.
    task = nullptr;
    current_queue = outer;
    mutex_.Lock();
  }
  if (--running_ == 0) idle_.Broadcast();
  mutex_.Unlock();
}

}  // namespace rux
}  // namespace tarvel
