/*
 * Wraps pthread locks and POSIX semaphores, and computes the absolute deadlines that timed waits
 * need. Relative times are added to the wall clock because sem_timedwait expects a point in time,
 * not a duration. A failed initialisation ends the process through CHECK, while semaphore calls
 * hand the platform's result back to the caller.
 */
#include "common/tarvel/base/mutex.h"

#include <cerrno>
#include <cstdint>

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/time_util.h"

namespace tarvel {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

timeval Now() {
  timeval now;
  GetTimeOfDay(&now, nullptr);
  return now;
}

}  // namespace

timespec MakeTimespecDeadline(const timeval& now, int ms) {
  // The casts keep the sum in 64 bits, since 3000 ms is already more nanoseconds than a 32-bit int
  // holds. From 10 s 999000 us, 5 ms more gives 11004000000 ns, split into 11 s and 4000000 ns.
  int64_t total = static_cast<int64_t>(now.tv_sec) * kNanosPerSecond +
                  static_cast<int64_t>(now.tv_usec) * 1000 + static_cast<int64_t>(ms) * 1000000;
  timespec deadline;
  deadline.tv_sec = static_cast<time_t>(total / kNanosPerSecond);
  deadline.tv_nsec = static_cast<long>(total % kNanosPerSecond);
  return deadline;
}

timespec MakeTimespecDeadline(int ms) { return MakeTimespecDeadline(Now(), ms); }

timespec MakeSemaphoreDeadline(const timeval& now, int seconds, int microseconds) {
  timespec deadline = MakeTimespecDeadline(now, 0);
  deadline.tv_sec += seconds;
  int64_t nanos =
      static_cast<int64_t>(deadline.tv_nsec) + static_cast<int64_t>(microseconds) * 1000;
  // sem_timedwait rejects a tv_nsec of a full second or more. With 700000000 ns in the deadline
  // and 500000 us to add, one second is carried and 200000000 ns remain.
  if (nanos >= kNanosPerSecond) {
    deadline.tv_sec += static_cast<time_t>(nanos / kNanosPerSecond);
    nanos %= kNanosPerSecond;
  }
  deadline.tv_nsec = static_cast<long>(nanos);
  return deadline;
}

Mutex::Mutex() { CHECK(pthread_mutex_init(&mutex_, nullptr) == 0); }

Mutex::~Mutex() { pthread_mutex_destroy(&mutex_); }

RWLock::RWLock() { CHECK(pthread_rwlock_init(&rwlock_, nullptr) == 0) << "Fail to init rwlock"; }

RWLock::~RWLock() { CHECK(pthread_rwlock_destroy(&rwlock_) == 0) << "Fail to destroy rwlock"; }

bool RWLock::TryReaderLock() { return pthread_rwlock_tryrdlock(&rwlock_) == 0; }

bool RWLock::TryWriterLock() { return pthread_rwlock_trywrlock(&rwlock_) == 0; }

Semaphore::Semaphore(unsigned initial_value, int process_shared) {
  CHECK(sem_init(&sem_, process_shared, initial_value) == 0);
}

Semaphore::~Semaphore() { sem_destroy(&sem_); }

// A signal must not pass for a taken unit, or a SemaphoreLock would later give
// back a unit it never had.
int Semaphore::Wait() {
  int result;
  do {
    result = sem_wait(&sem_);
  } while (result != 0 && errno == EINTR);
  return result;
}

int Semaphore::Post() { return sem_post(&sem_); }

int Semaphore::TryWait() { return sem_trywait(&sem_); }

int Semaphore::TimedWait(int seconds, int microseconds) {
  // The deadline is fixed once, before the loop, so retries after signals do not lengthen the
  // total wait.
  timespec deadline = MakeSemaphoreDeadline(Now(), seconds, microseconds);
  int result;
  do {
    result = sem_timedwait(&sem_, &deadline);
  } while (result != 0 && errno == EINTR);
  return result;
}

int Semaphore::GetValue(int* count) { return sem_getvalue(&sem_, count); }

}  // namespace tarvel
