#include "sdk/rux/utils/rec_mutex.h"

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/mutex.h"

namespace tarvel {
namespace rux {

RecMutex::RecMutex() {
  pthread_mutexattr_t attr;
  CHECK(pthread_mutexattr_init(&attr) == 0);
  CHECK(pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0);
  CHECK(pthread_mutex_init(&mutex_, &attr) == 0);
  pthread_mutexattr_destroy(&attr);
}

RecMutex::~RecMutex() { pthread_mutex_destroy(&mutex_); }

CondVar::CondVar() { CHECK(pthread_cond_init(&cond_, nullptr) == 0); }

CondVar::~CondVar() { CHECK(pthread_cond_destroy(&cond_) == 0); }

void CondVar::Wait(RecMutex* mutex) {
  CHECK(pthread_cond_wait(&cond_, mutex->native_handle()) == 0);
}

bool CondVar::TimedWait(RecMutex* mutex, int ms) {
  timespec deadline = MakeTimespecDeadline(ms);
  return pthread_cond_timedwait(&cond_, mutex->native_handle(), &deadline) != 0;
}

void CondVar::Signal() { CHECK(pthread_cond_signal(&cond_) == 0); }

void CondVar::Broadcast() { pthread_cond_broadcast(&cond_); }

void CondVar::BroadcastChecked() { CHECK(pthread_cond_broadcast(&cond_) == 0); }

}  // namespace rux
}  // namespace tarvel
