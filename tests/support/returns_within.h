#ifndef TESTS_SUPPORT_RETURNS_WITHIN_H_
#define TESTS_SUPPORT_RETURNS_WITHIN_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tarvel {
namespace testing {

// How long a test gives a call that must not block for good: far beyond what
// a working build needs on a loaded machine, short enough that a hang fails
// the test within seconds rather than at CTest's limit.
constexpr int kReturnDeadlineMs = 10000;

// Runs `work` on a detached thread of its own. A run that never returns is
// left behind, still blocked, so that the test reports the failure instead
// of hanging with it: everything `work` uses must then stay alive, so callers
// hand it shared objects, and a test that sees it unfinished stops using
// them (ASSERT_TRUE).
class DetachedRun {
 public:
  explicit DetachedRun(const std::function<void()>& work) : state_(std::make_shared<State>()) {
    std::thread([state = state_, work = work]() mutable {
      work();
      // Let go of the work and all it holds before telling the test it is
      // over: once told, the test may end and free what the work's last
      // copies would still reach in their destructors.
      work = nullptr;
      std::lock_guard<std::mutex> lock(state->mutex);
      state->done = true;
      state->changed.notify_all();
    }).detach();
  }

  // Whether the work has returned, waiting for it up to `timeout_ms`.
  bool Finished(int timeout_ms = kReturnDeadlineMs) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                    [&] { return state_->done; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  std::shared_ptr<State> state_;
};

// Whether `work` returned within the deadline (see DetachedRun).
inline bool ReturnsWithin(const std::function<void()>& work, int timeout_ms = kReturnDeadlineMs) {
  return DetachedRun(work).Finished(timeout_ms);
}

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_RETURNS_WITHIN_H_
