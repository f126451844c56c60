#ifndef COMMON_TARVEL_BASE_DYNAMIC_THREAD_POOL_H_
#define COMMON_TARVEL_BASE_DYNAMIC_THREAD_POOL_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "common/tarvel/base/mutex.h"
#include "common/tarvel/base/thread.h"
#include "common/tarvel/base/thread_pool_interface.h"

namespace tarvel {

// The thread of one dynamic pool worker: runs the body it was given.
class DynamicJobThread : public Thread {
 public:
  explicit DynamicJobThread(std::function<void()> body);
  ~DynamicJobThread() override;

 protected:
  void Run() override;

 private:
  std::function<void()> body_;
};

// A pool that starts with n workers and starts one more for every task that
// finds no idle worker to take it. A worker that finds no work while n others
// are idle retires, so the pool shrinks back to n. The destructor runs every
// task queued before it, then joins all workers.
class DynamicThreadPool : public ThreadPoolInterface {
 public:
  explicit DynamicThreadPool(int n);
  ~DynamicThreadPool() override;

  // Queues the task; never runs it on the calling thread.
  void Schedule(const Task& task) override;
  int IdleThreadCount() override;
  // Workers that have not ended, busy or idle.
  int LiveThreadCount();
  // Retired workers whose threads have not been joined yet.
  int UnjoinedThreadCount();
  // True on the threads of this pool's workers, which must not destroy it.
  bool IsOwnWorkerThread() const;
  // Waits until no task is queued and every worker is idle; false when that
  // has not happened within `timeout_ms`.
  bool WaitUntilIdle(int64_t timeout_ms);

 protected:
  // Starts one worker (its holder owns itself); virtual so that tests can
  // make it fail as an allocation would.
  virtual void StartWorker() REQUIRES(mutex_);

 private:
  class DynamicThread;

  void RunWorkerLoop();
  // Takes `holder` as ended; it is joined and deleted later by the pool.
  void EndWorker(DynamicThread* holder);
  void JoinFinishedThreads() REQUIRES(mutex_);

  Mutex mutex_;
  Condition work_available_;
  Condition all_exited_;
  std::atomic<bool> stopping_;
  std::deque<Task> tasks_ GUARDED_BY(mutex_);
  const int32_t n_;
  int32_t live_count_ GUARDED_BY(mutex_);
  // Written only under mutex_, read without it by IdleThreadCount().
  std::atomic<int32_t> idle_count_;
  // Idle workers already signalled for a task and not yet awake. Schedule
  // leaves these to the tasks they were woken for, so that each task either
  // claims a worker of its own or starts a new one.
  int32_t pending_wakeups_ GUARDED_BY(mutex_);
  std::vector<DynamicThread*> finished_ GUARDED_BY(mutex_);
};

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_DYNAMIC_THREAD_POOL_H_
