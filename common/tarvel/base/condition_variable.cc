/*
 * Forwards to a pthread condition variable, passing most results to CHECK. Both waits release the
 * caller's mutex while blocked and hold it again afterwards; they may also end without a signal,
 * so callers must retest their condition in a loop.
 */
#include "common/tarvel/base/condition_variable.h"

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/mutex.h"

namespace tarvel {

ConditionVariable::ConditionVariable() { CHECK(pthread_cond_init(&cond_, nullptr) == 0); }

ConditionVariable::~ConditionVariable() { CHECK(pthread_cond_destroy(&cond_) == 0); }

void ConditionVariable::Wait(pthread_mutex_t* mutex) {
  CHECK(pthread_cond_wait(&cond_, mutex) == 0);
}

bool ConditionVariable::TimedWait(pthread_mutex_t* mutex, int ms) {
  // The POSIX call expects an absolute time, not a duration.
  timespec deadline = MakeTimespecDeadline(ms);
  return pthread_cond_timedwait(&cond_, mutex, &deadline) != 0;
}

void ConditionVariable::Signal() { CHECK(pthread_cond_signal(&cond_) == 0); }

void ConditionVariable::Broadcast() { pthread_cond_broadcast(&cond_); }

void ConditionVariable::BroadcastChecked() { CHECK(pthread_cond_broadcast(&cond_) == 0); }

}  // namespace tarvel
