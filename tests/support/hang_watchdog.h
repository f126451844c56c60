#ifndef TESTS_SUPPORT_HANG_WATCHDOG_H_
#define TESTS_SUPPORT_HANG_WATCHDOG_H_

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>

#include "common/tarvel/base/mutex.h"
#include "tests/support/returns_within.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace testing {

// Long enough for a working build on a loaded machine, short enough that a
// hang fails within seconds.
constexpr int kHangDeadlineMs = 20000;

// Ends the test program with a failure when the scope it guards has not been
// left within the deadline (by default kHangDeadlineMs). Threads caught in a
// deadlock can be neither joined nor deleted, so a test that meets one could
// only hang until the test driver's limit; this fails it within seconds
// instead.
class HangWatchdog {
 public:
  explicit HangWatchdog(int deadline_ms = kHangDeadlineMs)
      : thread_([this, deadline_ms] { Watch(deadline_ms); }) {}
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
    if (WaitWithDeadline(
            &mutex_, &changed_, [&]() NO_THREAD_SAFETY_ANALYSIS { return done_; }, deadline_ms)) {
      return;
    }
    // On both streams, as the test may be capturing either.
    for (std::FILE* stream : {stdout, stderr}) {
      std::fprintf(stream, "FAILED: the test hung for %d ms (a deadlock or an endless wait)\n",
                   deadline_ms);
      std::fflush(stream);
    }
    std::_Exit(1);
  }

  Mutex mutex_;
  Condition changed_;
  bool done_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

// Deletes *object on another thread and opens `gate` meanwhile, so that a
// destructor waiting for tasks held at the gate can return. Returns what
// `counter` held when the destructor returned. With `destructor_waits`, the
// gate opens only once that has seen the destructor waiting, so that the
// wake-up of the waiting destructor is what the test sees. A destructor that
// never returns fails the test program within seconds.
template <typename T>
int DestroyWhileOpening(std::unique_ptr<T>* object, Gate* gate, SyncCounter* counter,
                        const std::function<bool()>& destructor_waits = nullptr) {
  HangWatchdog watchdog(kReturnDeadlineMs);
  int seen = -1;
  std::thread destroyer([&] {
    object->reset();
    seen = counter->value();
  });
  if (destructor_waits) destructor_waits();
  gate->Open();
  destroyer.join();
  return seen;
}

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_HANG_WATCHDOG_H_
