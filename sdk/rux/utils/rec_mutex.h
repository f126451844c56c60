#ifndef SDK_RUX_UTILS_REC_MUTEX_H_
#define SDK_RUX_UTILS_REC_MUTEX_H_

#include <pthread.h>

#include "common/tarvel/base/condition_variable.h"
#include "common/tarvel/base/thread_annotations.h"

namespace tarvel {
namespace rux {

// A mutex that the thread holding it may lock again; it must be unlocked as
// often as it was locked. The thread-safety analysis treats it as a plain
// mutex: guarded members and lock order are checked, and a function that
// locks it twice by itself is flagged, while nested calls are not.
class CAPABILITY("mutex") RecMutex {
 public:
  RecMutex();
  ~RecMutex();
  RecMutex(const RecMutex&) = delete;
  RecMutex& operator=(const RecMutex&) = delete;

  void Lock() ACQUIRE() { pthread_mutex_lock(&mutex_); }
  void Unlock() RELEASE() { pthread_mutex_unlock(&mutex_); }
  // Takes the mutex only when that needs no wait (the holder always can).
  bool TryLock() TRY_ACQUIRE(true) { return pthread_mutex_trylock(&mutex_) == 0; }

  pthread_mutex_t* native_handle() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

// Holds a RecMutex for one scope; Unlock() lets it go early.
class SCOPED_CAPABILITY RecMutexLock {
 public:
  explicit RecMutexLock(RecMutex* mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_->Lock(); }
  ~RecMutexLock() RELEASE() {
    if (mutex_ != nullptr) mutex_->Unlock();
  }
  RecMutexLock(const RecMutexLock&) = delete;
  RecMutexLock& operator=(const RecMutexLock&) = delete;

  void Unlock() RELEASE() {
    mutex_->Unlock();
    mutex_ = nullptr;
  }

 private:
  RecMutex* mutex_;
};

// A condition variable waited on with a RecMutex. A wait releases the mutex
// fully only when the waiter holds it once, so wait holding it exactly once.
class CondVar : private ConditionVariable {
 public:
  void Wait(RecMutex* mutex) REQUIRES(mutex) { ConditionVariable::Wait(mutex->native_handle()); }
  // Waits at most `ms` milliseconds. Returns true when the wait ended without
  // a wake-up, false when woken.
  bool TimedWait(RecMutex* mutex, int ms) REQUIRES(mutex) {
    return ConditionVariable::TimedWait(mutex->native_handle(), ms);
  }
  using ConditionVariable::Broadcast;
  using ConditionVariable::BroadcastChecked;
  using ConditionVariable::Signal;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_UTILS_REC_MUTEX_H_
