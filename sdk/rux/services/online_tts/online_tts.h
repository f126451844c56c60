#ifndef SDK_RUX_SERVICES_ONLINE_TTS_ONLINE_TTS_H_
#define SDK_RUX_SERVICES_ONLINE_TTS_ONLINE_TTS_H_

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/tarvel/util/speex_codec.h"
#include "quenlo6/parameter.h"
#include "sdk/rux/framework/serial_task_queue.h"
#include "sdk/rux/framework/service_base.h"
#include "sdk/rux/utils/cache_buffer.h"
#include "sdk/rux/utils/rec_mutex.h"

namespace tarvel {
namespace rux {

class HttpChunkClient;
class NetworkManagerComponent;

// The online speech synthesis service (TARVEL_RUX_ONLINE_TTS). Every fed text
// is fetched from the synthesis server by one HTTP GET on the service's
// transfer queue; the chunked body (Speex wideband frames, or raw PCM) is
// decoded into a FIFO while it arrives, and READ hands the PCM out block by
// block. Once the audio that arrived has been read, READ answers -1: with
// success when every text came whole, else with the code of the first
// failure (network: no connection, a lost one, a time-out; server: a status
// other than 200, a body that does not decode, a body without audio). No
// callbacks.
//
// One READ runs at a time in the whole process; a READ waiting for its turn
// behind another service's READ still ends at a STOP of its own service.
//
// Lock order: the process-wide read turn, then the queue mutex, then the
// state mutex. The Speex decoder is used by the transfer thread alone.
class OnlineTts : public ServiceBase {
 public:
  enum TtsState { kSynthesizing = 0, kFinished = 1, kStopped = 2 };

  OnlineTts();
  ~OnlineTts() override;

  bool Init() override;
  Parameter DoInvoke(const Parameter& request) override;
  bool Deinit() override;

  static bool IsValidLanguage(const std::string& language);
  // An empty speaker is valid; otherwise it must be a voice of the language.
  static bool IsValidSpeaker(const std::string& speaker, const std::string& language);
  // Empty, or a number from 0.5 to 2.0.
  static bool IsValidSpeed(const std::string& speed);

 private:
  // What the write function needs of one transfer.
  struct Transfer {
    OnlineTts* service = nullptr;
    HttpChunkClient* client = nullptr;
    // The synthesis the text belongs to (see stops_): a STOP since then
    // makes everything of this transfer, audio and failure, stale.
    uint64_t synthesis = 0;
    bool status_checked = false;
    bool stopped = false;      // ended by a STOP while no audio arrived
    int failure = 0;           // the code of a body that does not decode, else 0
    size_t audio_bytes = 0;    // PCM handed over for this text
    std::string frames;        // whole Speex frames being decoded
    std::vector<int16_t> pcm;  // decoded frames not yet handed over
  };

  void SetParam(const Parameter& request, Parameter* result);
  void Start();
  void FeedText(const Parameter& request, Parameter* result);
  void Read(const Parameter& request, Parameter* result);
  void Stop();

  void SynthesisLoop();
  // Takes the next queued text and notes the synthesis it belongs to; when
  // none is left, finishes the synthesis and returns false.
  bool NextText(std::string* text, uint64_t* synthesis);
  // Ends this transfer task: the synthesis is finished unless stopped, with
  // `failure` as its outcome unless an earlier failure is kept; the running
  // mark is cleared.
  void FinishSynthesis(int failure = 0);
  // Ends this transfer task after a failed transfer of `synthesis`, as
  // FinishSynthesis does; false, changing nothing, when that synthesis was
  // stopped meanwhile: its failure is dropped and the texts fed since are
  // still to be fetched.
  bool FinishFailedSynthesis(int failure, uint64_t synthesis);
  // Keeps the first failure of a running synthesis for the READ that ends
  // it; the failure of a stopped synthesis is dropped.
  void RecordFailure(int failure, uint64_t synthesis);
  // Whether a STOP has come since `synthesis` began.
  bool Stale(uint64_t synthesis) const { return stops_ != synthesis; }
  static size_t OnAudioChunk(char* data, size_t size, size_t count, void* user_data);
  // Ends a transfer that a STOP finds waiting for the server.
  static int OnTransferProgress(void* user_data, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  size_t TakeAudio(Transfer* transfer, const char* data, size_t n);
  // Appends the decoded PCM of `transfer` to the PCM FIFO and wakes a
  // waiting READ; false, dropping it, when the text was stopped.
  bool HandOver(Transfer* transfer);
  // Wakes a READ waiting for data. State mutex held.
  void WakeReader();

  void SetQueryParam(const std::string& key, const std::string& value);
  void EraseQueryParam(const std::string& key);
  void FillDefaultSpeakers();
  std::string DefaultSpeaker(const std::string& language) const;

  std::string host_;
  const std::string path_;
  std::deque<std::string> texts_;
  std::string language_;
  std::string speaker_;
  std::string speed_;
  TtsState state_;
  // The first failure of the synthesis whose audio is being read, 0 when
  // none: the READ that ends the audio reports it.
  int failure_code_ = 0;
  std::unique_ptr<SerialTaskQueue> transfer_queue_;
  std::atomic<bool> running_{false};
  CacheBuffer pcm_fifo_;
  RecMutex queue_mutex_;  // texts_, the language, speaker, speed and query_
  RecMutex state_mutex_;  // state_, failure_code_, both FIFOs and reader_waiting_
  CondVar read_condition_;
  bool reader_waiting_ = false;
  bool use_speex_ = true;
  std::atomic<bool> stop_{false};
  // How many STOPs ended a synthesis of this service, raised under the state
  // mutex: it names the synthesis that runs now.
  std::atomic<uint64_t> stops_{0};
  CacheBuffer speex_fifo_;
  std::map<std::string, std::string> query_;
  std::map<std::string, std::string> default_speakers_;
  std::unique_ptr<SpeexCodec> decoder_;
  int speex_frame_bytes_ = 0;
  int pcm_frame_samples_ = 0;
  NetworkManagerComponent* network_ = nullptr;
};

// Bounds each synthesis transfer to `ms` in place of the 10 s default; 0
// restores the default. For tests, which cannot sit out the default for a
// server that stops sending.
void SetTransferTimeoutMsForTesting(uint32_t ms);

// Runs `hook` on the transfer thread each time a fetch has returned, before
// its outcome is judged; an empty function removes it. For tests that must
// hold a transfer's end while they act.
void SetFetchEndHookForTesting(std::function<void()> hook);

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_SERVICES_ONLINE_TTS_ONLINE_TTS_H_
