#ifndef COMMON_TARVEL_BASE_MUTEX_H_
#define COMMON_TARVEL_BASE_MUTEX_H_

#include <pthread.h>
#include <semaphore.h>
#include <sys/time.h>
#include <time.h>

#include "common/tarvel/base/condition_variable.h"
#include "common/tarvel/base/thread_annotations.h"

namespace tarvel {

// Absolute wall-clock time `ms` milliseconds after `now`. A zero or negative
// `ms` gives a time that has already passed.
timespec MakeTimespecDeadline(const timeval& now, int ms);
// The same from the wall clock's current time.
timespec MakeTimespecDeadline(int ms);

// Absolute wall-clock time `seconds` and `microseconds` after `now`, with the
// whole seconds of the microseconds carried into the seconds.
timespec MakeSemaphoreDeadline(const timeval& now, int seconds, int microseconds);

// A non-recursive mutex: a thread must not lock it again while holding it.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { pthread_mutex_lock(&mutex_); }
  void Unlock() RELEASE() { pthread_mutex_unlock(&mutex_); }

  pthread_mutex_t* native_handle() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

// Holds a Mutex for one scope; Unlock() lets it go early.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_->Lock(); }
  ~MutexLock() RELEASE() {
    if (mutex_ != nullptr) mutex_->Unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() RELEASE() {
    mutex_->Unlock();
    mutex_ = nullptr;
  }

 private:
  Mutex* mutex_;
};

// A lock that many readers may share or one writer may hold alone.
class CAPABILITY("mutex") RWLock {
 public:
  RWLock();
  ~RWLock();
  RWLock(const RWLock&) = delete;
  RWLock& operator=(const RWLock&) = delete;

  void ReaderLock() ACQUIRE_SHARED() { pthread_rwlock_rdlock(&rwlock_); }
  void WriterLock() ACQUIRE() { pthread_rwlock_wrlock(&rwlock_); }
  // Releases either kind of hold.
  void Unlock() RELEASE_GENERIC() { pthread_rwlock_unlock(&rwlock_); }
  bool TryReaderLock() TRY_ACQUIRE_SHARED(true);
  bool TryWriterLock() TRY_ACQUIRE(true);

 private:
  pthread_rwlock_t rwlock_;
};

class SCOPED_CAPABILITY ReaderMutexLock {
 public:
  explicit ReaderMutexLock(RWLock* lock) ACQUIRE_SHARED(lock) : lock_(lock) { lock_->ReaderLock(); }
  ~ReaderMutexLock() RELEASE() { lock_->Unlock(); }
  ReaderMutexLock(const ReaderMutexLock&) = delete;
  ReaderMutexLock& operator=(const ReaderMutexLock&) = delete;

 private:
  RWLock* lock_;
};

class SCOPED_CAPABILITY WriterMutexLock {
 public:
  explicit WriterMutexLock(RWLock* lock) ACQUIRE(lock) : lock_(lock) { lock_->WriterLock(); }
  ~WriterMutexLock() RELEASE() { lock_->Unlock(); }
  WriterMutexLock(const WriterMutexLock&) = delete;
  WriterMutexLock& operator=(const WriterMutexLock&) = delete;

 private:
  RWLock* lock_;
};

// A condition variable; every wait names the Mutex that the caller holds.
// Waits may wake spuriously: callers recheck their own condition.
class Condition : private ConditionVariable {
 public:
  void Wait(Mutex* mutex) REQUIRES(mutex) { ConditionVariable::Wait(mutex->native_handle()); }
  // Waits at most `ms` milliseconds. Returns true when the wait ended without
  // a wake-up (the time passed, or the wait failed), false when woken.
  bool TimedWait(Mutex* mutex, int ms) REQUIRES(mutex) {
    return ConditionVariable::TimedWait(mutex->native_handle(), ms);
  }
  using ConditionVariable::Broadcast;
  using ConditionVariable::BroadcastChecked;
  using ConditionVariable::Signal;
};

// A counting semaphore. The int results are the platform's (0 on success).
class Semaphore {
 public:
  explicit Semaphore(unsigned initial_value = 0, int process_shared = 0);
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  int Wait();
  int Post();
  int TryWait();
  int TimedWait(int seconds, int microseconds);
  int GetValue(int* count);

 private:
  sem_t sem_;
};

// Takes one unit of a Semaphore for one scope; Release() gives it back early.
class SemaphoreLock {
 public:
  explicit SemaphoreLock(Semaphore* sem) : sem_(sem) { sem_->Wait(); }
  ~SemaphoreLock() {
    if (sem_ != nullptr) sem_->Post();
  }
  SemaphoreLock(const SemaphoreLock&) = delete;
  SemaphoreLock& operator=(const SemaphoreLock&) = delete;

  void Release() {
    sem_->Post();
    sem_ = nullptr;
  }

 private:
  Semaphore* sem_;
};

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_MUTEX_H_
