/*
 * Runs posted tasks on one thread, taking them from a queue ordered by due time. Posting adds a
 * task under the lock and wakes the thread only if the task became the head; Run() then calls
 * Step(), which sleeps until the head is due or runs it unlocked. A finished or cancelled task
 * leaves the id map, and that is what waiting callers watch for. After Quit() posts are refused,
 * but the thread ends only when nothing waits any more.
 */
#include "sdk/rux/framework/thread_looper.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/run_task.h"
#include "common/tarvel/base/time_util.h"

namespace tarvel {
namespace rux {

// With ids 3 and 5 both due at 100 and a last task of id 1, the order is 3, 5, 1. The id keeps
// tasks with equal due times distinct; the set would otherwise drop one.
bool LooperTaskQueue::LooperTaskPriorityCompare::operator()(const LooperTask* a,
                                                            const LooperTask* b) const {
  bool a_last = a->kind == LooperTask::kLast;
  bool b_last = b->kind == LooperTask::kLast;
  if (a_last != b_last) return b_last;
  if (!a_last && a->due != b->due) return a->due < b->due;
  return a->id < b->id;
}

bool LooperTaskQueue::Insert(std::unique_ptr<LooperTask> task) {
  LooperTask* added = task.get();
  // The map owns the task and the set only borrows it.
  tasks_[added->id] = std::move(task);
  waiting_.insert(added);
  return *waiting_.begin() == added;
}

LooperTask* LooperTaskQueue::Find(uint64_t id) const {
  auto it = tasks_.find(id);
  return it == tasks_.end() ? nullptr : it->second.get();
}

void LooperTaskQueue::Erase(uint64_t id) {
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return;
  // The set goes first, because its comparison reads the task that the map then frees.
  waiting_.erase(it->second.get());
  tasks_.erase(it);
}

ThreadLooper::ThreadLooper() : ThreadLooper("ThreadLooper") {}

ThreadLooper::ThreadLooper(const std::string& name) : Thread(true) {
  // Started in the body, when all members that Run() uses are constructed.
  Start();
  if (!IsStarted()) LOG(FATAL) << "Error create ThreadLooper!";
  SetName(name);
}

ThreadLooper::~ThreadLooper() {
  LOG(INFO) << "Looper destructor";
  if (IsOnLooperThread()) {
    // A thread cannot join itself, so self-deletion detaches instead.
    Detach();
  } else {
    Quit();
  }
}

uint64_t ThreadLooper::PostDelayed(const Task& task, uint32_t delay_ms) {
  return Post(task, GetTimeInMs() + static_cast<int64_t>(delay_ms), LooperTask::kTimed);
}

uint64_t ThreadLooper::PostLast(const Task& task) { return Post(task, 0, LooperTask::kLast); }

uint64_t ThreadLooper::PostAfter(uint64_t id, const Task& task) {
  MutexLock auto_lock(&mutex_);
  if (quit_) {
    LOG(WARNING) << "ThreadLooper already exited.";
    return 0;
  }
  LooperTask* before = queue_.Find(id);
  // Behind a waiting last task only another last task can follow it.
  if (before != nullptr && before->kind == LooperTask::kLast && queue_.IsWaiting(before)) {
    return Enqueue(task, 0, LooperTask::kLast);
  }
  // A follower of task 4 due at 500 gets 500 too and sorts behind it by its higher id. If the task
  // is gone, 0 sorts it ahead of timed tasks.
  return Enqueue(task, before == nullptr ? 0 : before->due, LooperTask::kAfter);
}

void ThreadLooper::PostAndWait(const Task& task) { WaitTask(PostDelayed(task, 0)); }

uint64_t ThreadLooper::Post(const Task& task, int64_t due, int32_t kind) {
  MutexLock auto_lock(&mutex_);
  if (quit_) {
    LOG(WARNING) << "ThreadLooper already exited.";
    return 0;
  }
  return Enqueue(task, due, kind);
}

uint64_t ThreadLooper::Enqueue(const Task& task, int64_t due, int32_t kind) {
  // Ids start at 1, which leaves 0 free to mean a refused post.
  uint64_t id = ++last_id_;
  if (queue_.Insert(std::unique_ptr<LooperTask>(new LooperTask{id, task, due, kind}))) {
    wake_.Signal();
  }
  return id;
}

void ThreadLooper::WaitTask(uint64_t id) {
  MutexLock lock(&mutex_);
  WaitGone(id, true);
}

void ThreadLooper::WaitIdle() {
  MutexLock lock(&mutex_);
  if (queue_.IsIdle()) return;
  // The calling task is itself still in the id map, so only the waiting tasks can be drained here.
  if (IsOnLooperThread()) {
    while (queue_.HasWaiting()) Step();
    return;
  }
  // A last task runs behind everything queued so far, delayed tasks included.
  // It may run early, though, from a running task that waits idle itself:
  // so the wait also lasts until every older task has ended.
  WaitGone(Enqueue(Task([] {}), 0, LooperTask::kLast), false);
}

void ThreadLooper::WaitGone(uint64_t last, bool only) {
  // Lets Step() and Cancel() skip the broadcast when nobody waits. With `last` 7, a held task 5
  // keeps the wait going, a lone task 9 ends it.
  ++waiters_;
  while (only ? queue_.Find(last) != nullptr : queue_.HoldsUpTo(last)) task_gone_.Wait(&mutex_);
  --waiters_;
}

void ThreadLooper::Cancel(uint64_t id) {
  MutexLock lock(&mutex_);
  LooperTask* task = queue_.Find(id);
  if (task == nullptr || !queue_.IsWaiting(task)) return;
  // The thread needs no wake-up: if it sleeps for this task, it wakes at the old time and looks at
  // the new head.
  queue_.Erase(id);
  if (waiters_ > 0) task_gone_.Broadcast();
}

void ThreadLooper::Quit() {
  MutexLock lock(&mutex_);
  if (quit_) return;
  quit_ = true;
  // Run() needs the lock to finish, so joining with it held would deadlock.
  lock.Unlock();
  wake_.Signal();
  Join();
}

void ThreadLooper::Delete(ThreadLooper* looper) {
  if (looper == nullptr) return;
  LOG(INFO) << "Looper delete";
  if (looper->IsOnLooperThread()) {
    // Flags suffice, as Run() deletes the object after its loop.
    MutexLock lock(&looper->mutex_);
    looper->quit_ = true;
    looper->self_delete_ = true;
    return;
  }
  delete looper;
}

bool ThreadLooper::IsOnLooperThread() const {
  return IsStarted() && pthread_equal(pthread_self(), GetTid()) != 0;
}

bool ThreadLooper::SetName(const std::string& name) {
  if (!IsStarted()) return false;
  Thread::SetName(name);
  return true;
}

void ThreadLooper::Run() {
  mutex_.Lock();
  while (!quit_ || queue_.HasWaiting()) {
    if (queue_.HasWaiting()) {
      Step();
    } else {
      wake_.Wait(&mutex_);
    }
  }
  // Copied under the lock, which must be released before the object holding it is deleted.
  bool self_delete = self_delete_;
  mutex_.Unlock();
  if (self_delete) delete this;
}

void ThreadLooper::Step() {
  LooperTask* head = queue_.Head();
  // Only timed tasks are held back; the other kinds run on reaching the head.
  if (head->kind == LooperTask::kTimed) {
    int64_t ahead = head->due - GetTimeInMs();
    if (ahead > 0) {
      // A delay past the wait's range sleeps in several turns.
      wake_.TimedWait(&mutex_, static_cast<int>(std::min<int64_t>(ahead, INT_MAX)));
      return;
    }
  }
  // No longer waiting, the task cannot be cancelled or started twice, yet the id map keeps it
  // alive while unlocked.
  queue_.StartHead();
  mutex_.Unlock();
  RunTask(head->task);
  // Whatever the task holds goes before the lock is taken again, so that
  // releasing it may post to this looper.
  head->task = nullptr;
  mutex_.Lock();
  // Erased only after the run, so WaitTask() cannot return early.
  queue_.Erase(head->id);
  if (waiters_ > 0) task_gone_.Broadcast();
}

}  // namespace rux
}  // namespace tarvel
