/*
 * Lets a test decide what the recorder captures. The test pushes steps into a CaptureScript, and
 * the recorder's thread takes them in order through a FakeCaptureSource, which only forwards its
 * calls. One mutex guards the script's state, and each push wakes a read that is waiting.
 * ScriptedCapture has to exist before the recorder asks for its input, since its constructor
 * installs the factory that hands out the sources.
 */
#ifndef TESTS_HOST_FAKE_CAPTURE_SOURCE_H_
#define TESTS_HOST_FAKE_CAPTURE_SOURCE_H_

#include <algorithm>
#include <deque>
#include <memory>
#include <string>

#include "common/tarvel/base/mutex.h"
#include "host/capture_source.h"
#include "host/microphone_recorder.h"

namespace tarvel {
namespace testing {

// What a scripted capture input delivers: packets and a failure pushed by the
// test, in order; while nothing is pushed, a read waits out its time-out.
class CaptureScript {
 public:
  void Push(const std::string& packet) { PushStep({false, packet}); }
  // Pushes `pcm` as packets of `packet_bytes`.
  void PushPcm(const std::string& pcm, size_t packet_bytes = 320) {
    // The last packet may be shorter: 700 bytes go out as 320, 320 and 60.
    for (size_t at = 0; at < pcm.size(); at += packet_bytes) Push(pcm.substr(at, packet_bytes));
  }
  void PushFailure() { PushStep({true, std::string()}); }
  // Like a live microphone, delivers 10 ms of silence every 10 ms while
  // nothing is pushed (or, with false, no longer).
  void DeliverSilenceWhenIdle(bool on = true) {
    MutexLock lock(&mutex_);
    silence_when_idle_ = on;
  }
  void FailOpen() {
    MutexLock lock(&mutex_);
    open_fails_ = true;
  }

  // Counts reads as they begin, including those that time out, so a test can see that the recorder
  // is still polling.
  int reads() {
    MutexLock lock(&mutex_);
    return reads_;
  }
  // Counts pushed packets only; idle silence and failures leave it unchanged.
  int packets_taken() {
    MutexLock lock(&mutex_);
    return packets_taken_;
  }
  bool closed() {
    MutexLock lock(&mutex_);
    return closed_;
  }

  bool Open() {
    MutexLock lock(&mutex_);
    return !open_fails_;
  }
  rux::CaptureSource::ReadResult Read(int timeout_ms, std::string* packet) {
    MutexLock lock(&mutex_);
    ++reads_;
    packet->clear();
    if (steps_.empty()) {
      pushed_.TimedWait(&mutex_,
                        silence_when_idle_ ? std::min(timeout_ms, kSilenceMs) : timeout_ms);
    }
    // Looked at again because a push may have come during the wait; a pushed step goes before
    // silence.
    if (steps_.empty() && silence_when_idle_) {
      *packet = std::string(kSilenceBytes, '\0');
      return rux::CaptureSource::ReadResult::kPacket;
    }
    if (steps_.empty()) return rux::CaptureSource::ReadResult::kTimedOut;
    // A failure is used up like a packet, so the read after it goes on with the next step.
    Step step = steps_.front();
    steps_.pop_front();
    if (step.failure) return rux::CaptureSource::ReadResult::kFailed;
    ++packets_taken_;
    *packet = step.packet;
    return rux::CaptureSource::ReadResult::kPacket;
  }
  void Close() {
    MutexLock lock(&mutex_);
    closed_ = true;
  }

 private:
  struct Step {
    bool failure;
    std::string packet;
  };
  void PushStep(Step step) {
    MutexLock lock(&mutex_);
    steps_.push_back(std::move(step));
    pushed_.Broadcast();
  }

  static constexpr int kSilenceMs = 10;
  // 10 ms of 16 kHz mono audio with 16-bit samples: 160 samples of 2 bytes.
  static constexpr size_t kSilenceBytes = 320;

  Mutex mutex_;
  Condition pushed_;
  bool silence_when_idle_ GUARDED_BY(mutex_) = false;
  std::deque<Step> steps_ GUARDED_BY(mutex_);
  bool open_fails_ GUARDED_BY(mutex_) = false;
  int reads_ GUARDED_BY(mutex_) = 0;
  int packets_taken_ GUARDED_BY(mutex_) = 0;
  // Stays true once set; a later Open does not reset it.
  bool closed_ GUARDED_BY(mutex_) = false;
};

class FakeCaptureSource : public rux::CaptureSource {
 public:
  explicit FakeCaptureSource(std::shared_ptr<CaptureScript> script) : script_(std::move(script)) {}
  bool Open(const rux::PcmFormat&) override { return script_->Open(); }
  ReadResult Read(int timeout_ms, std::string* packet) override {
    return script_->Read(timeout_ms, packet);
  }
  bool Close() override {
    script_->Close();
    return true;
  }

 private:
  std::shared_ptr<CaptureScript> script_;
};

// Makes the recorder capture from `script` for the life of this object.
class ScriptedCapture {
 public:
  ScriptedCapture() : script_(std::make_shared<CaptureScript>()) {
    // The factory captures this copy and not the object, so the factory and its sources share
    // ownership of the script.
    std::shared_ptr<CaptureScript> script = script_;
    rux::SetCaptureSourceFactoryForTesting(
        [script] { return std::make_unique<FakeCaptureSource>(script); });
  }
  ~ScriptedCapture() { rux::SetCaptureSourceFactoryForTesting(nullptr); }
  ScriptedCapture(const ScriptedCapture&) = delete;
  ScriptedCapture& operator=(const ScriptedCapture&) = delete;

  CaptureScript& script() { return *script_; }

 private:
  std::shared_ptr<CaptureScript> script_;
};

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_HOST_FAKE_CAPTURE_SOURCE_H_
