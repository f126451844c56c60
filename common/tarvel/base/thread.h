#ifndef COMMON_TARVEL_BASE_THREAD_H_
#define COMMON_TARVEL_BASE_THREAD_H_

#include <pthread.h>

#include <atomic>
#include <string>

#include "common/tarvel/base/mutex.h"

namespace tarvel {

// Base of every thread the library starts itself: subclasses supply Run(). The
// stack size comes from the flag default_thread_stacksize.
//
// The destructor neither joins nor detaches: a joinable thread must be joined
// before its object goes, and a thread that ends its object's life itself
// detaches first.
class Thread {
 public:
  explicit Thread(bool joinable = true);
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Creates the thread running Run(); starting a started thread is fatal.
  void Start();
  // Waits for Run() to return; the thread may then be started again. Joining
  // a detached or unstarted thread is fatal.
  void Join();
  // Lets the started thread run on without anyone joining it; it may be
  // called from the thread itself.
  void Detach();
  // Kept for callers that name their threads; the name is not applied.
  void SetName(const std::string& name);
  bool IsStarted() const { return started_; }
  pthread_t GetTid() const { return tid_; }
  // Sends the thread the signal 1000, which this platform rejects, then joins.
  void Kill();

 protected:
  virtual void Run() = 0;

 private:
  static void* ThreadMain(void* arg);

  // Held by Start() while it creates the thread; Run() begins only after, so
  // the handle and the started state are in place when the thread needs them.
  Mutex start_mutex_;
  pthread_t tid_;
  std::atomic<bool> started_;
  std::atomic<bool> joinable_;
};

// Writes an INFO record naming the signal and ends the calling thread.
// Nothing installs it.
void ThreadSignalHandler(int signal_number);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_THREAD_H_
