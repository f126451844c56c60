#ifndef COMMON_TARVEL_BASE_THREAD_POOL_INTERFACE_H_
#define COMMON_TARVEL_BASE_THREAD_POOL_INTERFACE_H_

#include <functional>

namespace tarvel {

// A unit of work for a pool. An empty task stops a worker of the fixed-size
// pool.
using Task = std::function<void()>;

// A pool of worker threads that takes tasks. Pools are deleted through this
// interface; none may be deleted from one of its own workers.
class ThreadPoolInterface {
 public:
  ThreadPoolInterface() = default;
  virtual ~ThreadPoolInterface() = default;
  ThreadPoolInterface(const ThreadPoolInterface&) = delete;
  ThreadPoolInterface& operator=(const ThreadPoolInterface&) = delete;

  virtual void Schedule(const Task& task) = 0;
  // The number of workers waiting for work; -1 when the pool does not count.
  virtual int IdleThreadCount() { return -1; }
};

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_THREAD_POOL_INTERFACE_H_
