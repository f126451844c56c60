/*
 * Runs a subclass's Run() on a POSIX thread and tracks in two flags which calls are allowed.
 * Start() sets started_ and only Join() clears it, so an object whose Run() has returned still
 * counts as started until it is joined, and a detached one cannot be started again.
 */
#include "common/tarvel/base/thread.h"

#include <signal.h>

#include <cstring>

#include "common/tarvel/base/flags.h"
#include "common/tarvel/base/logging.h"

namespace tarvel {

namespace {

constexpr int kKillSignal = 1000;

void ThreadStartHook() {}

}  // namespace

Thread::Thread(bool joinable) : tid_(), started_(false), joinable_(joinable) {}

Thread::~Thread() {}

// pthread_create takes a plain function, so the object arrives as the argument. Locking and at
// once unlocking start_mutex_ blocks here until Start() has finished.
void* Thread::ThreadMain(void* arg) {
  Thread* thread = static_cast<Thread*>(arg);
  { MutexLock wait_for_start(&thread->start_mutex_); }
  ThreadStartHook();
  thread->Run();
  return nullptr;
}

void Thread::Start() {
  CHECK(!started_);
  pthread_attr_t attr;
  CHECK(pthread_attr_init(&attr) == 0) << "Failed to init thread attr.";
  CHECK(pthread_attr_setdetachstate(
            &attr, joinable_ ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED) == 0);
  pthread_attr_setstacksize(&attr, static_cast<size_t>(flag_default_thread_stacksize));
  // Held until the function returns. Without it Run() could call Detach() while started_ is still
  // false and fail the CHECK there.
  MutexLock start(&start_mutex_);
  int error = pthread_create(&tid_, &attr, &Thread::ThreadMain, this);
  if (error != 0) LOG(FATAL) << "Thread create failed: " << std::strerror(error);
  CHECK(pthread_attr_destroy(&attr) == 0) << "Failed to destroy attr.";
  started_ = true;
}

void Thread::Join() {
  CHECK(started_ && joinable_);
  int error = pthread_join(tid_, nullptr);
  if (error != 0) LOG(ERROR) << "Thread join failed: " << std::strerror(error);
  started_ = false;
}

void Thread::Detach() {
  CHECK(started_ && joinable_);
  // From here on Join() fails its CHECK instead of joining a detached thread.
  joinable_ = false;
  int error = pthread_detach(tid_);
  if (error != 0) LOG(ERROR) << "Thread detach failed: " << std::strerror(error);
}

void Thread::SetName(const std::string& name) {
  CHECK(started_);
  (void)name;
}

void Thread::Kill() {
  if (!started_) return;
  pthread_kill(tid_, kKillSignal);
  // Blocks until Run() returns by itself, as the signal does not end it.
  Join();
}

void ThreadSignalHandler(int signal_number) {
  LOG(INFO) << "Thread received signal " << signal_number;
  pthread_exit(nullptr);
}

}  // namespace tarvel
