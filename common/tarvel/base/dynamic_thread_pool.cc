#include "common/tarvel/base/dynamic_thread_pool.h"

#include <chrono>
#include <thread>

#include <memory>
#include <utility>

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/run_task.h"

namespace tarvel {

namespace {

// The pool whose worker runs on this thread, if any.
thread_local const DynamicThreadPool* own_pool = nullptr;

}  // namespace

DynamicJobThread::DynamicJobThread(std::function<void()> body)
    : Thread(true), body_(std::move(body)) {}

DynamicJobThread::~DynamicJobThread() {}

void DynamicJobThread::Run() {
  VLOG(1) << "Try to call Run in thread.";
  body_();
}

// Holds one worker. It owns itself while the worker runs; when the worker
// ends it hands itself to the pool's finished list, and the pool deletes it,
// which joins the thread.
class DynamicThreadPool::DynamicThread {
 public:
  explicit DynamicThread(DynamicThreadPool* pool)
      : pool_(pool), thread_(std::make_unique<DynamicJobThread>([this] { Loop(); })) {
    thread_->Start();
  }
  ~DynamicThread() { thread_->Join(); }
  DynamicThread(const DynamicThread&) = delete;
  DynamicThread& operator=(const DynamicThread&) = delete;

 private:
  void Loop() {
    own_pool = pool_;
    pool_->RunWorkerLoop();
    pool_->EndWorker(this);
  }

  DynamicThreadPool* pool_;
  std::unique_ptr<DynamicJobThread> thread_;
};

DynamicThreadPool::DynamicThreadPool(int n)
    : stopping_(false), n_(n), live_count_(0), idle_count_(0), pending_wakeups_(0) {
  for (int i = 0; i < n; ++i) {
    MutexLock lock(&mutex_);
    StartWorker();
    // Counted once started: the worker cannot end before the lock is let go.
    ++live_count_;
  }
}

DynamicThreadPool::~DynamicThreadPool() {
  MutexLock lock(&mutex_);
  stopping_ = true;
  work_available_.Broadcast();
  while (live_count_ > 0) all_exited_.Wait(&mutex_);
  JoinFinishedThreads();
}

void DynamicThreadPool::Schedule(const Task& task) {
  MutexLock lock(&mutex_);
  tasks_.push_back(task);
  if (idle_count_ - pending_wakeups_ > 0) {
    ++pending_wakeups_;
    work_available_.Signal();
  } else {
    // Counted only once started, so that a failure (out of memory) leaves no
    // worker counted that the destructor would wait for; the task goes too.
    try {
      LOG(INFO) << "Create dynamic thread:" << live_count_ + 1;
      StartWorker();
    } catch (...) {
      tasks_.pop_back();
      throw;
    }
    ++live_count_;
  }
  JoinFinishedThreads();
}

int DynamicThreadPool::IdleThreadCount() { return idle_count_; }

bool DynamicThreadPool::WaitUntilIdle(int64_t timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    {
      MutexLock lock(&mutex_);
      if (tasks_.empty() && live_count_ == idle_count_) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Only the end of the process waits here; a short poll is plenty.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool DynamicThreadPool::IsOwnWorkerThread() const { return own_pool == this; }

int DynamicThreadPool::LiveThreadCount() {
  MutexLock lock(&mutex_);
  return live_count_;
}

int DynamicThreadPool::UnjoinedThreadCount() {
  MutexLock lock(&mutex_);
  return static_cast<int>(finished_.size());
}

// The holder owns itself until its worker ends.
void DynamicThreadPool::StartWorker() { new DynamicThread(this); }

void DynamicThreadPool::RunWorkerLoop() {
  for (;;) {
    Task cb;
    {
      MutexLock lock(&mutex_);
      if (!stopping_ && tasks_.empty()) {
        // idle_count_ holds the other workers already waiting.
        if (idle_count_ >= n_) return;
        ++idle_count_;
        // Wake-ups are counted, not addressed: any waiter may take one, and
        // a spurious wake-up without one waits again.
        while (pending_wakeups_ == 0 && !stopping_) work_available_.Wait(&mutex_);
        if (pending_wakeups_ > 0) --pending_wakeups_;
        --idle_count_;
      }
      if (tasks_.empty()) {
        if (!stopping_) continue;
        LOG(WARNING) << "shutdown.";
        return;
      }
      cb = std::move(tasks_.front());
      tasks_.pop_front();
    }
    RunTask(cb);
  }
}

void DynamicThreadPool::EndWorker(DynamicThread* holder) {
  MutexLock lock(&mutex_);
  --live_count_;
  finished_.push_back(holder);
  if (stopping_ && live_count_ == 0) all_exited_.Signal();
}

void DynamicThreadPool::JoinFinishedThreads() {
  for (DynamicThread* holder : finished_) delete holder;
  finished_.clear();
}

}  // namespace tarvel
