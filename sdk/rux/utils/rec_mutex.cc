/*
 * Sets up the pthread mutex with the recursive type, without which a second lock by its holder
 * could deadlock, and destroys it.
 */
#include "sdk/rux/utils/rec_mutex.h"

#include "common/tarvel/base/logging.h"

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

}  // namespace rux
}  // namespace tarvel
