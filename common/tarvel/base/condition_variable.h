#ifndef COMMON_TARVEL_BASE_CONDITION_VARIABLE_H_
#define COMMON_TARVEL_BASE_CONDITION_VARIABLE_H_

#include <pthread.h>

namespace tarvel {

// A POSIX condition variable waited on with any POSIX mutex that the caller
// holds; the typed conditions of the plain and recursive mutexes build on it.
class ConditionVariable {
 public:
  ConditionVariable();
  ~ConditionVariable();
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  void Wait(pthread_mutex_t* mutex);
  // Waits at most `ms` milliseconds. Returns true when the wait ended without
  // a wake-up (the time passed, or the wait failed), false when woken.
  bool TimedWait(pthread_mutex_t* mutex, int ms);
  void Signal();
  // Unchecked.
  void Broadcast();
  void BroadcastChecked();

 private:
  pthread_cond_t cond_;
};

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_CONDITION_VARIABLE_H_
