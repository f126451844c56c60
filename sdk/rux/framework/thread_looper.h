#ifndef SDK_RUX_FRAMEWORK_THREAD_LOOPER_H_
#define SDK_RUX_FRAMEWORK_THREAD_LOOPER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "common/tarvel/base/mutex.h"
#include "common/tarvel/base/thread.h"
#include "common/tarvel/base/thread_pool_interface.h"

namespace tarvel {
namespace rux {

// One queued task of a looper.
struct LooperTask {
  enum Kind : int32_t {
    kTimed = 0,  // due after a delay
    kLast = 1,   // after every other task
    kAfter = 2,  // right behind a given task
  };

  uint64_t id;
  Task task;
  int64_t due;  // wall-clock ms; 0 for kLast
  int32_t kind;
};

// The tasks of one looper: those waiting in run order, and by id every task
// waiting or running. The running task is in the id map only.
class LooperTaskQueue {
 public:
  // Last tasks after all others; then by due time; then by id.
  struct LooperTaskPriorityCompare {
    bool operator()(const LooperTask* a, const LooperTask* b) const;
  };

  bool HasWaiting() const { return !waiting_.empty(); }
  bool IsIdle() const { return tasks_.empty(); }
  // The first waiting task; only while HasWaiting().
  LooperTask* Head() const { return *waiting_.begin(); }
  // Queues the task; true when it became the head.
  bool Insert(std::unique_ptr<LooperTask> task);
  // The waiting or running task of that id, or null.
  LooperTask* Find(uint64_t id) const;
  // Whether a task of that id or an older one still waits or runs.
  bool HoldsUpTo(uint64_t id) const { return !tasks_.empty() && tasks_.begin()->first <= id; }
  bool IsWaiting(LooperTask* task) const { return waiting_.count(task) != 0; }
  // Moves the head from waiting to running.
  void StartHead() { waiting_.erase(waiting_.begin()); }
  // Forgets the task of that id, waiting or running, and frees it.
  void Erase(uint64_t id);

 private:
  std::set<LooperTask*, LooperTaskPriorityCompare> waiting_;
  std::map<uint64_t, std::unique_ptr<LooperTask>> tasks_;
};

// A thread that runs posted tasks one at a time, in the queue's order, each
// no earlier than its due time. Tasks run with the looper's lock released, so
// a task may post to, cancel on, wait idle on or Delete() its own looper.
//
// WaitTask(), PostAndWait() and Quit() must not be called from a task of the
// same looper: they wait for the looper's thread.
class ThreadLooper : public Thread {
 public:
  ThreadLooper();
  explicit ThreadLooper(const std::string& name);
  // From another thread: quits, so it returns once every queued task has run.
  ~ThreadLooper() override;
  ThreadLooper(const ThreadLooper&) = delete;
  ThreadLooper& operator=(const ThreadLooper&) = delete;

  // Every post answers the new task's id, or 0 once the looper quits.
  uint64_t PostDelayed(const Task& task, uint32_t delay_ms);
  uint64_t PostLast(const Task& task);
  // Queued right behind the task of that id; as a delay of 0 when that task
  // has already run.
  uint64_t PostAfter(uint64_t id, const Task& task);
  void PostAndWait(const Task& task);

  // Returns once the task of that id has run or was cancelled; at once for an
  // unknown id.
  void WaitTask(uint64_t id);
  // Returns once every task queued before the call has run. From a task of
  // this looper it runs the waiting tasks itself.
  void WaitIdle();
  // Drops a task that has not started; does nothing to a running one.
  void Cancel(uint64_t id);
  // Refuses further posts, runs what is queued, and joins the thread.
  void Quit();
  // From a task of the looper: the looper deletes itself once its queue has
  // run empty. From any other thread: deletes it now.
  static void Delete(ThreadLooper* looper);

  bool IsOnLooperThread() const;
  // False before the thread has started.
  bool SetName(const std::string& name);

 protected:
  void Run() override;

 private:
  uint64_t Post(const Task& task, int64_t due, int32_t kind) EXCLUDES(mutex_);
  uint64_t Enqueue(const Task& task, int64_t due, int32_t kind) REQUIRES(mutex_);
  // Runs the head when it is due, or waits until it is or a post wakes us.
  void Step() REQUIRES(mutex_);
  // Waits until no task of id `last` or older waits or runs; with `only`,
  // waits for that one task alone.
  void WaitGone(uint64_t last, bool only) REQUIRES(mutex_);

  LooperTaskQueue queue_ GUARDED_BY(mutex_);
  uint64_t last_id_ GUARDED_BY(mutex_) = 0;
  Condition wake_;  // a new head, or quit
  Mutex mutex_;
  bool quit_ GUARDED_BY(mutex_) = false;
  bool self_delete_ GUARDED_BY(mutex_) = false;
  Condition task_gone_;  // a task ran or was cancelled while someone waits
  int waiters_ GUARDED_BY(mutex_) = 0;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_THREAD_LOOPER_H_
