/*
 * Collects the events a WebSocket client reports through a C-style callback, so that a test can
 * read them or block until enough of one kind have come. OnEvent runs on the reporting thread,
 * stores the event and wakes the waiters, while the readers work on copies taken under the same
 * mutex. The recorder must outlive the last callback, since user_data is used as a plain pointer
 * to it.
 */
#ifndef TESTS_SDK_RUX_UTILS_WS_EVENT_RECORDER_H_
#define TESTS_SDK_RUX_UTILS_WS_EVENT_RECORDER_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/tarvel/base/mutex.h"
#include "sdk/rux/utils/ws_client.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace rux {
namespace testing {

// One event of a WebSocket client, with when and where it came.
struct WsEvent {
  int reason;
  std::string data;
  std::thread::id thread;
  std::chrono::steady_clock::time_point at;
};

// The owner side of a client: keeps every event it reports.
class WsEventRecorder {
 public:
  static void OnEvent(void* user_data, lws_callback_reasons reason, const void* data,
                      uint64_t length) {
    WsEventRecorder* self = static_cast<WsEventRecorder*>(user_data);
    // Built before the lock is taken, so waiting for the mutex does not shift the recorded time.
    // Null data gives an empty string whatever the length.
    WsEvent event{
        reason,
        data == nullptr ? std::string() : std::string(static_cast<const char*>(data), length),
        std::this_thread::get_id(), std::chrono::steady_clock::now()};
    MutexLock lock(&self->mutex_);
    self->events_.push_back(event);
    self->changed_.Broadcast();
  }

  std::vector<WsEvent> Events() {
    MutexLock lock(&mutex_);
    return events_;
  }
  std::vector<int> Reasons() {
    std::vector<int> reasons;
    for (const WsEvent& event : Events()) reasons.push_back(event.reason);
    return reasons;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> messages;
    for (const WsEvent& event : Events()) {
      if (event.reason == LWS_CALLBACK_CLIENT_RECEIVE) messages.push_back(event.data);
    }
    return messages;
  }
  // Waits until `count` events of `reason` have come; false at the deadline.
  bool WaitFor(int reason, size_t count = 1, int timeout_ms = tarvel::testing::kWaitDeadlineMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    MutexLock lock(&mutex_);
    for (;;) {
      size_t seen = 0;
      for (const WsEvent& event : events_) seen += event.reason == reason ? 1 : 0;
      // The whole history counts, so events from before the call satisfy the wait too.
      if (seen >= count) return true;
      // Any event wakes the wait, so the time left is worked out anew on each turn.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      changed_.TimedWait(&mutex_, static_cast<int>(left.count()));
    }
  }

 private:
  Mutex mutex_;
  Condition changed_;
  std::vector<WsEvent> events_ GUARDED_BY(mutex_);
};

}  // namespace testing
}  // namespace rux
}  // namespace tarvel

#endif  // TESTS_SDK_RUX_UTILS_WS_EVENT_RECORDER_H_
