#ifndef SDK_RUX_FRAMEWORK_SERIAL_TASK_QUEUE_H_
#define SDK_RUX_FRAMEWORK_SERIAL_TASK_QUEUE_H_

#include <cstdint>
#include <deque>
#include <string>

#include "common/tarvel/base/mutex.h"
#include "common/tarvel/base/thread_pool_interface.h"

namespace tarvel {
namespace rux {

// Runs posted tasks in posting order on the "default" pool, at most
// max_running at a time; with a limit of 1 they never overlap. The queue owns
// no thread: a drain worker holds a pool thread only while tasks are pending.
//
// A task must not wait for, or delete, its own queue.
class SerialTaskQueue {
 public:
  // A max_running of 0 or less means 1.
  SerialTaskQueue(const std::string& name, int max_running);
  // The same on another pool, which must outlive the queue (for tests).
  SerialTaskQueue(const std::string& name, int max_running, ThreadPoolInterface* pool);
  // Waits as WaitIdle() does.
  ~SerialTaskQueue();
  SerialTaskQueue(const SerialTaskQueue&) = delete;
  SerialTaskQueue& operator=(const SerialTaskQueue&) = delete;

  void SetName(const std::string& name);
  void Post(const Task& task);
  // Returns once every task posted before or during the wait has run.
  void WaitIdle();
  // The same, for at most `timeout_ms`; false when tasks still run then.
  bool WaitIdleFor(int timeout_ms);
  // Whether the calling thread is running a task of this queue: such a
  // caller must not wait for the queue.
  bool IsCurrent() const;

 private:
  void Drain();

  ThreadPoolInterface* const pool_;
  Mutex mutex_;
  std::deque<Task> tasks_ GUARDED_BY(mutex_);
  std::string name_ GUARDED_BY(mutex_);
  Condition idle_;
  // Drain workers scheduled or running; 0 only while tasks_ is empty.
  int32_t running_ GUARDED_BY(mutex_);
  const int32_t max_running_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_SERIAL_TASK_QUEUE_H_
