#ifndef COMMON_TARVEL_BASE_FIXED_SIZE_THREAD_POOL_H_
#define COMMON_TARVEL_BASE_FIXED_SIZE_THREAD_POOL_H_

#include <atomic>
#include <memory>
#include <vector>

#include "common/tarvel/base/concurrent_queue.h"
#include "common/tarvel/base/thread.h"
#include "common/tarvel/base/thread_pool_interface.h"

namespace tarvel {

// A worker of the fixed-size pool: runs tasks popped from a shared queue until
// it pops an empty task, or finds its stop flag set after a task.
class JobThread : public Thread {
 public:
  explicit JobThread(ConcurrentQueue<Task>* queue);
  ~JobThread() override;

  // The worker ends once the task it is running, if any, has returned.
  void RequestStop() { stop_ = true; }

 protected:
  void Run() override;

 private:
  std::atomic<bool> stop_;
  ConcurrentQueue<Task>* queue_;
};

// A pool of a fixed number of workers sharing one queue. Its destructor waits
// for the running tasks; tasks still queued are discarded.
class FixedSizeThreadPool : public ThreadPoolInterface {
 public:
  explicit FixedSizeThreadPool(int n);
  ~FixedSizeThreadPool() override;

  void Schedule(const Task& task) override;
  // Tasks waiting for a worker, the destructor's stop signals included.
  size_t QueuedTaskCount();

 private:
  ConcurrentQueue<Task> queue_;
  std::vector<std::unique_ptr<JobThread>> threads_;
};

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_FIXED_SIZE_THREAD_POOL_H_
