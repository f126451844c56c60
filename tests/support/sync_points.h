#ifndef TESTS_SUPPORT_SYNC_POINTS_H_
#define TESTS_SUPPORT_SYNC_POINTS_H_

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "common/tarvel/base/mutex.h"

namespace tarvel {
namespace testing {

// How long a test waits for anything before it gives up: long enough never
// to be reached by a working build on a loaded machine.
constexpr int kWaitDeadlineMs = 60000;

// Waits on `changed`, with `mutex` taken, until `done` holds; false when it
// still does not at the deadline.
inline bool WaitWithDeadline(Mutex* mutex, Condition* changed, const std::function<bool()>& done,
                             int timeout_ms = kWaitDeadlineMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  MutexLock lock(mutex);
  while (!done()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    changed->TimedWait(mutex, static_cast<int>(left.count()));
  }
  return true;
}

// A count that threads raise and a test waits on, with a deadline. It also
// keeps the highest value it ever reached, so a count of the tasks running at
// once shows how many overlapped.
class SyncCounter {
 public:
  void Add(int delta) {
    MutexLock lock(&mutex_);
    value_ += delta;
    highest_ = std::max(highest_, value_);
    changed_.Broadcast();
  }
  void Increment() { Add(1); }
  void Decrement() { Add(-1); }

  int value() {
    MutexLock lock(&mutex_);
    return value_;
  }
  int highest() {
    MutexLock lock(&mutex_);
    return highest_;
  }

  // Whether the count reached `target` before the deadline (by default the
  // generous one).
  bool WaitAtLeast(int target, int timeout_ms = kWaitDeadlineMs) {
    return WaitWithDeadline(
        &mutex_, &changed_, [&]() NO_THREAD_SAFETY_ANALYSIS { return value_ >= target; },
        timeout_ms);
  }

 private:
  Mutex mutex_;
  Condition changed_;
  int value_ GUARDED_BY(mutex_) = 0;
  int highest_ GUARDED_BY(mutex_) = 0;
};

// Holds back the threads that wait on it until the test opens it.
class Gate {
 public:
  void Open() { opened_.Increment(); }
  // Whether the gate opened before the deadline.
  bool Wait(int timeout_ms = kWaitDeadlineMs) { return opened_.WaitAtLeast(1, timeout_ms); }

 private:
  SyncCounter opened_;
};

// Tasks that count themselves in and then wait for the gate, so that a test
// can see how many ran at once: `started` counts a task only once it is
// counted as running, so while the gate is closed, `started` reaching k means
// k tasks are running together.
struct BlockingTasks {
  std::function<void()> Make() {
    return [this] {
      running.Increment();
      started.Increment();
      gate.Wait();
      running.Decrement();
      finished.Increment();
    };
  }

  SyncCounter started;
  SyncCounter running;  // its highest value is the most that overlapped
  SyncCounter finished;
  Gate gate;
};

// For states that announce nothing: polls `done` until it holds or the
// deadline passes, and tells which.
inline bool Eventually(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitDeadlineMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The ids of this process's threads now. A thread that has just ended may
// still be listed for a moment, so tests compare sets rather than counts.
inline std::set<int> ProcessThreadIds() {
  std::set<int> ids;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return ids;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ids.insert(std::atoi(entry->d_name));
  }
  closedir(tasks);
  return ids;
}

// How many threads this process has now that were not there in `before`.
inline int ThreadsStartedSince(const std::set<int>& before) {
  int started = 0;
  for (int id : ProcessThreadIds()) started += before.count(id) == 0 ? 1 : 0;
  return started;
}

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_SYNC_POINTS_H_
