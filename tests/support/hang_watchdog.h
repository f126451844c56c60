#ifndef TESTS_SUPPORT_HANG_WATCHDOG_H_
#define TESTS_SUPPORT_HANG_WATCHDOG_H_

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/tarvel/base/mutex.h"

namespace tarvel {
namespace testing {

// Ends the test program with a failure when the scope it guards has not been
// left within the deadline. Threads caught in a deadlock can be neither
// joined nor deleted, so a test that meets one could only hang until the
// test driver's limit; this fails it within seconds instead.
class HangWatchdog {
 public:
  explicit HangWatchdog(int deadline_ms) : thread_([this, deadline_ms] { Watch(deadline_ms); }) {}
  ~HangWatchdog() {
    {
      MutexLock lock(&mutex_);
      done_ = true;
      changed_.Broadcast();
    }
    thread_.join();
  }
  HangWatchdog(const HangWatchdog&) = delete;
  HangWatchdog& operator=(const HangWatchdog&) = delete;

 private:
  void Watch(int deadline_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    MutexLock lock(&mutex_);
    while (!done_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        std::fprintf(stderr, "FAILED: the test hung for %d ms (a deadlock or an endless wait)\n",
                     deadline_ms);
        std::fflush(stderr);
        std::_Exit(1);
      }
      changed_.TimedWait(&mutex_, static_cast<int>(left.count()));
    }
  }

  Mutex mutex_;
  Condition changed_;
  bool done_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_HANG_WATCHDOG_H_
