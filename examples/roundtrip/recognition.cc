/*
 * Plays PCM to the recognition service as if a speaker were talking live, and turns the SDK's
 * callbacks into one outcome. Recognize gets the service, Run feeds it from the calling thread,
 * and ConsoleCallback takes the answers on the SDK's threads. The two sides meet in the callback's
 * mutex-guarded state: done_ stops the feeding early and wakes the final wait. The callback object
 * lives on Recognize's stack, so the service has to be released before that function returns.
 */
#include "recognition.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "dialogue_result.h"

using namespace tarvel::rux;

namespace {

using Clock = std::chrono::steady_clock;

// 16000 samples a second * 2 bytes * 0.02 s = 640 bytes; this must change together with
// kBlockTime.
constexpr size_t kBlockBytes = 640;  // 20 ms
constexpr auto kBlockTime = std::chrono::milliseconds(20);
// Silence fed after the file, so that the server hears the speaker stop.
constexpr auto kTrailingSilence = std::chrono::milliseconds(2000);
// Counted from the end of the trailing silence, not from the end of the speech.
constexpr auto kResultDeadline = std::chrono::seconds(20);

long MsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Rounds a level from 0 to 1 to tenths: "0.36" gives 4.1, cut to 4 marks. Text that is not a
// number reads as 0. The clamps keep both repeat counts from going negative, which std::string
// would take as a huge length.
std::string VolumeBar(const std::string& level_text) {
  double level = std::atof(level_text.c_str());
  int filled = static_cast<int>(level * 10 + 0.5);
  if (filled < 0) filled = 0;
  if (filled > 10) filled = 10;
  return "[" + std::string(filled, '#') + std::string(10 - filled, ' ') + "]";
}

// Receives the SDK's callbacks on its threads and prints them: on a terminal
// the volume bar and the partial transcript share one line that is redrawn.
class ConsoleCallback : public CallBackBase {
 public:
  ConsoleCallback() : redraw_(isatty(STDOUT_FILENO) != 0) {}

  void CallBack(const Parameter& record) override {
    const std::string kind = record.GetParam(TARVEL_RUX_CB_TYPE).AsString();
    // Held to the end of the callback, so lines printed from different SDK threads do not mix and
    // the main thread sees done_ and outcome_ change together.
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind == TARVEL_RUX_CB_VOLUME) {
      volume_ = VolumeBar(record.GetParam(TARVEL_RUX_CB_INFO).AsString());
      Redraw();
    } else if (kind == TARVEL_RUX_CB_PARTIAL_TRANSCRIPT) {
      partial_ = EscapeControls(record.GetParam(TARVEL_RUX_CB_INFO).AsString());
      if (redraw_) {
        Redraw();
      } else {
        std::cout << "  partial: " << partial_ << std::endl;
      }
    } else if (kind == TARVEL_RUX_CB_REMOTE_SILENCE) {
      EndLine();
      std::cout << "  (the server heard the speaker stop)" << std::endl;
    } else if (kind == TARVEL_RUX_CB_FINAL_TRANSCRIPT) {
      outcome_.final_transcript = record.GetParam(TARVEL_RUX_CB_INFO).AsString();
      // Stays -1 when the transcript comes while the file is still being fed, as there is no end
      // of speech to measure from yet.
      if (speech_ended_) outcome_.final_after_speech_ms = MsSince(speech_end_);
      EndLine();
      std::cout << "  final transcript: " << EscapeControls(outcome_.final_transcript) << std::endl;
    } else if (kind == TARVEL_RUX_CB_RESULT) {
      outcome_.result_json = record.GetParam(TARVEL_RUX_CB_INFO).AsString();
      if (speech_ended_) outcome_.result_after_speech_ms = MsSince(speech_end_);
      EndLine();
      done_ = true;
    } else if (kind == TARVEL_RUX_CB_ERROR) {
      int code = record.GetParam(TARVEL_RUX_ERROR_CODE).AsInt();
      EndLine();
      // The one error that does not finish the session: returning before done_ is set keeps Run
      // feeding.
      if (code == TARVEL_RUX_ERR_GARBAGE) {
        std::cout << "  (the server took the audio for noise; the session goes on)" << std::endl;
        return;
      }
      outcome_.error_code = code;
      done_ = true;
    }
    if (done_) finished_.notify_all();
  }

  void MarkSpeechEnd() {
    std::lock_guard<std::mutex> lock(mutex_);
    speech_end_ = Clock::now();
    speech_ended_ = true;
  }
  bool Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }
  // The predicate makes this return at once when done_ was set before the wait began, and ignores
  // spurious wakeups. False means the limit passed first.
  bool WaitDone(Clock::duration limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return finished_.wait_for(lock, limit, [this] { return done_; });
  }
  // Ends a volume line still open after a timeout, so that the caller's next message starts on a
  // line of its own.
  RecognitionOutcome Outcome() {
    std::lock_guard<std::mutex> lock(mutex_);
    EndLine();
    return outcome_;
  }

 private:
  // Expects mutex_ to be held, as does EndLine. "\r" goes back to the start of the line and
  // "\033[K" clears what a longer partial left behind.
  void Redraw() {
    if (!redraw_) return;
    std::cout << "\r  " << volume_ << " " << partial_ << "\033[K" << std::flush;
    line_open_ = true;
  }
  void EndLine() {
    if (line_open_) std::cout << "\n";
    line_open_ = false;
  }

  const bool redraw_;
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  bool line_open_ = false;
  bool speech_ended_ = false;
  Clock::time_point speech_end_;
  std::string volume_ = VolumeBar("0");
  std::string partial_;
  RecognitionOutcome outcome_;
};

// A reply without a code counts as an internal error, so it cannot pass for success.
int ErrorCode(const Parameter& result) {
  return result.HasParam(TARVEL_RUX_ERROR_CODE) ? result.GetParam(TARVEL_RUX_ERROR_CODE).AsInt()
                                                : TARVEL_RUX_ERR_INTERNAL_ERROR;
}

void Feed(Service* asr, const char* data, size_t size) {
  Parameter feed(TARVEL_RUX_FEED_SPEECH);
  feed.SetParam(TARVEL_RUX_AUDIO_BUF, Buf(const_cast<char*>(data), size));
  asr->Invoke(feed);
}

// The callback is registered before START, so that it is in place for whatever the session reports
// first.
RecognitionOutcome Run(Service* asr, ConsoleCallback* callback, const std::string& pcm) {
  Parameter settings(TARVEL_RUX_SET_PARAM);
  settings.SetParam(TARVEL_RUX_CALLBACK, static_cast<CallBackBase*>(callback));
  settings.SetParam(TARVEL_RUX_ENABLE_CB_PARTIAL, true);
  settings.SetParam(TARVEL_RUX_ENABLE_CB_VOLUME, true);
  asr->Invoke(settings);
  if (int code = ErrorCode(asr->Invoke(Parameter(TARVEL_RUX_START)))) {
    RecognitionOutcome outcome;
    outcome.error_code = code;
    outcome.message = "the recognition service refused to start";
    return outcome;
  }

  // Real-time pace: block n leaves at start + n * 20 ms.
  auto next = Clock::now();
  for (size_t at = 0; at < pcm.size() && !callback->Done(); at += kBlockBytes) {
    // The last block may be short: 1500 bytes go out as 640, 640 and 220.
    Feed(asr, pcm.data() + at, std::min(kBlockBytes, pcm.size() - at));
    // Advancing the target rather than sleeping a fixed 20 ms keeps the time spent in Feed from
    // adding up: after a 3 ms call the sleep lasts about 17 ms.
    next += kBlockTime;
    std::this_thread::sleep_until(next);
  }
  callback->MarkSpeechEnd();
  const std::string silence(kBlockBytes, '\0');
  // Counts silence fed, not time passed: 2000 / 20 = 100 blocks, on the same timetable as the
  // file.
  for (auto fed = Clock::duration::zero(); fed < kTrailingSilence && !callback->Done();
       fed += kBlockTime) {
    Feed(asr, silence.data(), silence.size());
    next += kBlockTime;
    std::this_thread::sleep_until(next);
  }
  // The server normally ends the speech itself after the silence; if not,
  // say that the speaker has finished.
  if (!callback->Done()) asr->Invoke(Parameter(TARVEL_RUX_STOP));
  if (!callback->WaitDone(kResultDeadline)) {
    asr->Invoke(Parameter(TARVEL_RUX_CANCEL));
    // Keeps a transcript that did arrive; only the code and message are replaced.
    RecognitionOutcome outcome = callback->Outcome();
    outcome.error_code = TARVEL_RUX_ERR_NETWORK_ERROR;
    outcome.message = "no dialogue result within 20 s";
    return outcome;
  }
  return callback->Outcome();
}

}  // namespace

RecognitionOutcome Recognize(SpeechRux* rux, const std::string& pcm) {
  Service* asr = rux->GetService(TARVEL_RUX_ONLINE_ONEBOX);
  if (asr == nullptr) {
    RecognitionOutcome outcome;
    outcome.error_code = TARVEL_RUX_ERR_INTERNAL_ERROR;
    outcome.message = "the SDK has no online recognition service";
    return outcome;
  }
  ConsoleCallback callback;
  RecognitionOutcome outcome = Run(asr, &callback, pcm);
  // Releasing the service ends its session; no callback reaches `callback`
  // after this returns.
  rux->ReleaseService(asr);
  return outcome;
}
