#ifndef TESTS_SDK_RUX_SERVICES_ONLINE_ASR_RECOGNIZER_FIXTURE_H_
#define TESTS_SDK_RUX_SERVICES_ONLINE_ASR_RECOGNIZER_FIXTURE_H_

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/tarvel/base/mutex.h"
#include "quenlo6/rux_keys.h"
#include "quenlo6/speech_rux.h"
#include "sdk/rux/framework/info_set.h"
#include "sdk/rux/framework/speech_rux_impl.h"
#include "sdk/rux/utils/json_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/sync_points.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace rux {
namespace testing {

// One callback record as the host received it.
struct Delivery {
  std::string kind;
  std::string info;
  int code = -1;
  std::thread::id thread;
};

// The host's callback object: keeps every record with the thread it came on.
class RecordingCallback : public CallBackBase {
 public:
  void CallBack(const Parameter& record) override {
    Delivery delivery;
    delivery.kind = record.GetParam(TARVEL_RUX_CB_TYPE).AsString();
    if (record.HasParam(TARVEL_RUX_CB_INFO)) {
      delivery.info = record.GetParam(TARVEL_RUX_CB_INFO).AsString();
    }
    if (record.HasParam(TARVEL_RUX_ERROR_CODE)) {
      delivery.code = record.GetParam(TARVEL_RUX_ERROR_CODE).AsInt();
    }
    delivery.thread = std::this_thread::get_id();
    EXPECT_EQ(record.GetIntent(), TARVEL_RUX_CB_INTENT);
    EXPECT_FALSE(record.HasParam(TARVEL_RUX_USER_HANDLE));
    MutexLock lock(&mutex_);
    deliveries_.push_back(delivery);
    changed_.Broadcast();
  }

  // Waits until `count` records of `kind` have come; false at the deadline.
  bool WaitFor(const std::string& kind, size_t count = 1,
               int timeout_ms = tarvel::testing::kWaitDeadlineMs) {
    return WaitUntil([&]() NO_THREAD_SAFETY_ANALYSIS { return CountLocked(kind) >= count; },
                     timeout_ms);
  }
  // Waits until `count` records of any kind have come.
  bool WaitForCount(size_t count, int timeout_ms = tarvel::testing::kWaitDeadlineMs) {
    return WaitUntil([&]() NO_THREAD_SAFETY_ANALYSIS { return deliveries_.size() >= count; },
                     timeout_ms);
  }
  // Waits for the first error record and returns its code (-1 for none).
  int WaitForError(int timeout_ms = tarvel::testing::kWaitDeadlineMs) {
    if (!WaitFor(TARVEL_RUX_CB_ERROR, 1, timeout_ms)) return -1;
    return Of(TARVEL_RUX_CB_ERROR).front().code;
  }

  std::vector<Delivery> All() {
    MutexLock lock(&mutex_);
    return deliveries_;
  }
  std::vector<Delivery> Of(const std::string& kind) {
    MutexLock lock(&mutex_);
    std::vector<Delivery> matching;
    for (const Delivery& d : deliveries_) {
      if (d.kind == kind) matching.push_back(d);
    }
    return matching;
  }
  std::vector<std::string> Kinds() {
    MutexLock lock(&mutex_);
    std::vector<std::string> kinds;
    for (const Delivery& d : deliveries_) kinds.push_back(d.kind);
    return kinds;
  }
  void Clear() {
    MutexLock lock(&mutex_);
    deliveries_.clear();
  }

 private:
  bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
    return tarvel::testing::WaitWithDeadline(&mutex_, &changed_, done, timeout_ms);
  }
  size_t CountLocked(const std::string& kind) REQUIRES(mutex_) {
    size_t count = 0;
    for (const Delivery& d : deliveries_) count += d.kind == kind ? 1 : 0;
    return count;
  }

  Mutex mutex_;
  Condition changed_;
  std::vector<Delivery> deliveries_ GUARDED_BY(mutex_);
};

// Runs the test's hook with the record's kind, on the thread that delivers
// it, then records as RecordingCallback does: a test that has waited for a
// record knows that its hook is done.
class HookedCallback : public RecordingCallback {
 public:
  using Hook = std::function<void(const std::string& kind)>;
  explicit HookedCallback(Hook hook) : hook_(std::move(hook)) {}
  void CallBack(const Parameter& record) override {
    hook_(record.GetParam(TARVEL_RUX_CB_TYPE).AsString());
    RecordingCallback::CallBack(record);
  }

 private:
  Hook hook_;
};

// Whether one of the captured lines is a log record of the severity ('E',
// 'W', 'I') with the text.
inline bool HasRecord(const std::vector<std::string>& lines, char severity,
                      const std::string& text) {
  for (const std::string& line : lines) {
    if (!line.empty() && line[0] == severity &&
        tarvel::testing::RecordTexts({line}).front() == text) {
      return true;
    }
  }
  return false;
}

using Clock = std::chrono::steady_clock;

inline int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

inline std::string Pcm(const std::vector<int16_t>& samples) {
  return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

// An initialised SDK object on the sample resources with its read-write
// folder in a temporary folder.
class SdkObject {
 public:
  SdkObject() : rux_(static_cast<SpeechRuxImpl*>(SpeechRux::MakeInstance())) {
    Parameter record(TARVEL_RUX_INIT);
    record.SetParam(TARVEL_RUX_BASE_DIR, std::string(QUENLO6_SOURCE_DIR "/resources"));
    record.SetParam(TARVEL_RUX_BASE_DIR_RW, temp_.File("rw"));
    ok_ = rux_->Init(record);
  }
  ~SdkObject() { SpeechRux::DestroyInstance(rux_); }
  SdkObject(const SdkObject&) = delete;
  SdkObject& operator=(const SdkObject&) = delete;

  bool ok() const { return ok_; }
  SpeechRuxImpl* rux() { return rux_; }
  // Stores a setting directly, also those SetParam does not take.
  template <typename T>
  void Set(const std::string& key, const T& value) {
    EXPECT_TRUE(rux_->GetInfoSet()->Set(key, Value(key, value))) << key;
  }

 private:
  tarvel::testing::TempDir temp_;
  SpeechRuxImpl* rux_;
  bool ok_ = false;
};

// Request records of the recognition service.
inline Parameter Request(const std::string& intent) { return Parameter(intent); }

inline Parameter CallbackRequest(CallBackBase* callback) {
  Parameter request(TARVEL_RUX_SET_PARAM);
  request.SetParam(TARVEL_RUX_CALLBACK, callback);
  return request;
}

inline Parameter AudioRequest(const std::string& intent, const void* pcm, uint64_t size) {
  Parameter request(intent);
  Buf buf;
  buf.SetAddr(const_cast<void*>(pcm));
  buf.SetSize(size);
  request.SetParam(TARVEL_RUX_AUDIO_BUF, buf);
  return request;
}

inline int ErrorCode(const Parameter& result) {
  return result.GetParam(TARVEL_RUX_ERROR_CODE).AsInt();
}

// A server message of `type` with `content`, as compact JSON.
inline std::string Typed(const std::string& type, const std::string& content) {
  Json::Value message;
  message["type"] = type;
  message["content"] = content;
  return JsonToString(message);
}

inline Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJsonText(text, &value)) << text;
  return value;
}

// 16-bit mono PCM of a sine tone at about half of full scale.
inline std::vector<int16_t> Tone(size_t samples, double frequency = 440) {
  std::vector<int16_t> pcm(samples);
  for (size_t i = 0; i < samples; ++i) {
    pcm[i] = static_cast<int16_t>(16000 * std::sin(2 * 3.14159265358979 * frequency * i / 16000));
  }
  return pcm;
}

// Makes `host` the SDK object's recognition server and points it at
// 127.0.0.1:port through the network manager's override; the network
// manager service, which holds the override, or null on failure.
inline Service* PointServerAt(SdkObject* sdk, const std::string& host, int port) {
  Parameter server(TARVEL_RUX_SET_PARAM);
  server.SetParam(TARVEL_RUX_SERVER_URL, host);
  if (!sdk->rux()->SetParam(server)) return nullptr;
  Service* network = sdk->rux()->GetService(TARVEL_RUX_NETWORK_MANAGER);
  if (network == nullptr) return nullptr;
  Parameter map(TARVEL_RUX_SET_GET_HOST_IP_MAP);
  map.SetParam(TARVEL_RUX_HOST_IP_MAP, host + ":127.0.0.1:" + std::to_string(port));
  if (ErrorCode(network->Invoke(map)) != TARVEL_RUX_SUCCESS) {
    sdk->rux()->ReleaseService(network);
    return nullptr;
  }
  return network;
}

}  // namespace testing
}  // namespace rux
}  // namespace tarvel

#endif  // TESTS_SDK_RUX_SERVICES_ONLINE_ASR_RECOGNIZER_FIXTURE_H_
