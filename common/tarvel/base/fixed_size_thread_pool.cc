#include "common/tarvel/base/fixed_size_thread_pool.h"

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/run_task.h"

namespace tarvel {

JobThread::JobThread(ConcurrentQueue<Task>* queue) : Thread(true), stop_(false), queue_(queue) {}

JobThread::~JobThread() {}

void JobThread::Run() {
  while (!stop_) {
    Task cb;
    queue_->Pop(&cb);
    if (!cb) return;
    RunTask(cb);
  }
  LOG(INFO) << "Shutdown thread.";
}

FixedSizeThreadPool::FixedSizeThreadPool(int n) {
  for (int i = 0; i < n; ++i) {
    threads_.push_back(std::make_unique<JobThread>(&queue_));
    threads_.back()->Start();
  }
}

// Every worker is told to stop before the empty tasks go in, so that none
// takes a queued task after the task it is running.
FixedSizeThreadPool::~FixedSizeThreadPool() {
  for (std::unique_ptr<JobThread>& thread : threads_) thread->RequestStop();
  for (size_t i = 0; i < threads_.size(); ++i) queue_.Push(Task());
  for (std::unique_ptr<JobThread>& thread : threads_) {
    thread->Join();
    thread.reset();
  }
}

size_t FixedSizeThreadPool::QueuedTaskCount() { return queue_.Size(); }

void FixedSizeThreadPool::Schedule(const Task& task) { queue_.Push(task); }

}  // namespace tarvel
