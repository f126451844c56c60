#ifndef SDK_RUX_SERVICES_ONLINE_ASR_ONLINE_RECOGNIZER_BASE_H_
#define SDK_RUX_SERVICES_ONLINE_ASR_ONLINE_RECOGNIZER_BASE_H_

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

#include "common/tarvel/base/flags.h"
#include "common/tarvel/base/mutex.h"
#include "common/tarvel/base/ring_buffer.h"
#include "common/tarvel/util/speex_codec.h"
#include "sdk/rux/framework/serial_task_queue.h"
#include "sdk/rux/framework/service_base.h"
#include "sdk/rux/framework/setting_reads.h"
#include "sdk/rux/utils/rec_mutex.h"
#include "sdk/rux/utils/ws_client.h"

DECLARE_string(speech_end_signal);
DECLARE_string(speech_cancel_signal);

namespace tarvel {
namespace rux {

class ContextManager;
class InfoSet;
class NetworkManagerComponent;

enum OnlineAsrMode : int {
  kOnlineAsrGeneral = 0,
  kOnlineAsrKeywords = 1,
  kOnlineAsrContact = 2,
};

// Streaming recognition with dialogue results. One object holds one session
// at a time: it streams the host's 16 kHz 16-bit mono PCM as Speex frames to
// the recognition-and-dialogue server over one WebSocket connection per
// session, and reports transcripts, silence, volume, the dialogue result and
// errors to the host's callback object.
//
// Threads: commands come on host threads (START blocks for the connection
// and the server's ready message, FEED_SPEECH encodes and sends on the
// caller's thread); the connection and every server message are handled on
// the "rux.OnRecBase" queue; asynchronous callbacks, and the stop that a
// remote silence triggers, run on the "rux.OnRecBaseCb" queue.
//
// Locks, always taken in this order: the parameter mutex, the session mutex,
// the feed mutex, the callback mutex. A host callback called at once
// (transcripts, volume) runs with the session and the callback mutex held; it
// may call commands of this service on its own thread, but must not wait for
// another thread that needs these locks. A queued callback (result, error,
// remote silence) runs with the callback mutex held, so that no two callbacks
// of the service overlap; a command it calls lets go of that mutex until it
// returns. START from the receiving thread or from inside a callback called
// at once, and a release from any callback, would wait for the thread
// running it: they are refused at once. No thread waits for the session or
// the callback mutex while it holds the parameter mutex, so SET_PARAM from
// such a callback cannot close a cycle, and no thread waits for the session
// mutex while it holds the feed mutex.
class OnlineRecognizerBase : public ServiceBase {
 public:
  enum SessionState : int {
    kInit = 0,
    kStarting = 1,
    kConnected = 2,
    kServerReady = 3,
    kStopping = 4,
    kUninit = 5,
  };

  static constexpr int kStartWaitMs = 3000;
  // How long START waits for the receiving loop of an ended session to close.
  static constexpr int kPreviousLoopWaitMs = 3000;
  // Dialogue results are a few kB; a larger one is refused.
  static constexpr size_t kMaxResultBytes = 4 * 1024 * 1024;
  static constexpr uint64_t kPreReadyCacheBytes = 96000;
  static constexpr int kFramePcmBytes = 640;
  static constexpr int kFrameSpeexBytes = 70;

  OnlineRecognizerBase();
  // Deletes the client; the queues are gone with Deinit.
  ~OnlineRecognizerBase() override;

  bool Init() override;
  Parameter DoInvoke(const Parameter& request) override;
  // Cancels the session, waits for feeds still sending, drains and deletes
  // both queues.
  bool Deinit() override;
  // Not on the service's own threads, nor inside one of its callbacks.
  bool IsReleasableHere() override;
  bool IsInOwnCallback() override;
  // The WebSocket path of the service, with its query.
  virtual std::string GetUriPath() = 0;
  // The name under which the service's data is kept in the dialogue context.
  virtual std::string GetServiceName() = 0;
  virtual void NotifyError(int code, bool sync);
  virtual void Notify(const std::string& kind, const std::string& text, bool sync);
  virtual std::string GetAudioDumpSwitchPath() = 0;

  // Makes `result` the dialogue result and ends the session with success.
  void SetResultAndFinish(const std::string& result) EXCLUDES(session_mutex_);
  bool IsSessionOk() EXCLUDES(session_mutex_);
  // Makes the next connections simulated ones, of the given mode.
  void EnableMockClient(int mode);

  static const char* StateName(int state);

 protected:
  // The client of the next connection, reporting to `callback` with
  // `user_data` (owned by the service from then on): the live client bound
  // as the network manager says, or the simulated one when it is switched on.
  virtual IWsClient* CreateWsClient(const std::string& url, const std::string& host,
                                    WsEventCallback callback, void* user_data);

 private:
  class CallbackMutexRelease;

  // Commands.
  Parameter Handle(const Parameter& request);
  void SetParam(const Parameter& request) EXCLUDES(param_mutex_, session_mutex_);
  void Start(const Parameter& request, Parameter* result) EXCLUDES(session_mutex_);
  // The result code of START.
  int StartSession(const std::string& pre_roll) EXCLUDES(session_mutex_);
  bool CanStart() REQUIRES(session_mutex_);
  // Whether the calling thread runs the callback queue, or a callback of this
  // service called at once. Host code runs on the receiving thread only in
  // such a callback.
  bool OnCallbackQueue() EXCLUDES(callback_mutex_);
  bool InSyncCallback() const;
  void Stop() EXCLUDES(session_mutex_);
  // The audio held from before the server was ready, then the end signal
  // after the last audio: the session waits for its results.
  void StopSending() REQUIRES(session_mutex_);
  void Cancel() EXCLUDES(session_mutex_);
  void ConnectAndRun();
  void ChangeState(int state) REQUIRES(session_mutex_);
  // Ends the session with `code`; releases the session mutex while it raises
  // the callbacks and processes the result.
  void Terminate(int code) REQUIRES(session_mutex_);
  void ClearKeywordsAndMode() REQUIRES(session_mutex_);

  // The keyword sets and the mode a start message is built from.
  struct KeywordChoice {
    std::set<std::string> partial;
    std::set<std::string> perfect;
    int mode = kOnlineAsrGeneral;
  };
  // A feed's place in the order in which audio goes out, with what it sends
  // through: taken under the session mutex, used without it.
  struct FeedTicket {
    uint64_t number = 0;
    IWsClient* client = nullptr;
    // The session ended since the last feed: its leftover PCM goes.
    bool drop_pending = false;
  };

  // The wire side.
  int InitWebSocket() EXCLUDES(session_mutex_);
  static int OnWebSocketEvent(void* user_data, int reason, const void* data, uint64_t length);
  static void WebSocketEvent(void* user_data, lws_callback_reasons reason, const void* data,
                             uint64_t length);
  std::string BuildStartMessage(std::string* logged) REQUIRES(session_mutex_);
  // What the next start message carries.
  KeywordChoice StartKeywords() const REQUIRES(session_mutex_);
  void SendStartSignal() REQUIRES(session_mutex_);
  void SendEndSignal() REQUIRES(session_mutex_);
  void SendCancelSignal() REQUIRES(session_mutex_);
  // Sends the signal unless *sent says it went out in this session.
  void SendSignalOnce(const char* name, const std::string& signal, bool* sent)
      REQUIRES(session_mutex_);
  void FeedAudio(const uint8_t* bytes, uint64_t length)
      EXCLUDES(param_mutex_, session_mutex_, feed_mutex_);
  bool IsCaching() const REQUIRES(session_mutex_);
  // One volume record for the bytes, when volume records are on. False when
  // the host ended the session from the callback, and nothing more may be
  // sent.
  bool NotifyVolume(const uint8_t* bytes, uint64_t length) REQUIRES(session_mutex_);
  FeedTicket TakeFeedTicket() REQUIRES(session_mutex_);
  // In the order of the tickets, without the session mutex: Speex frames of
  // every whole 640 bytes of the pending PCM, `cached` and `bytes`; the rest
  // stays pending.
  void SendInTurn(const FeedTicket& ticket, const std::string& cached, const uint8_t* bytes,
                  uint64_t length) EXCLUDES(feed_mutex_);
  // The feed has sent its frames; the last one out sends an end signal that
  // waits for it.
  void EndFeedTicket() REQUIRES(session_mutex_);
  // Sends what the pre-ready cache holds, without a volume record.
  void SendCachedAudio() REQUIRES(session_mutex_) EXCLUDES(feed_mutex_);
  void OnMessage(const void* data, uint64_t length) EXCLUDES(session_mutex_);
  void ProcessResult(const std::string& result);
  void Deliver(const Parameter& record, bool sync) EXCLUDES(callback_mutex_);

  InfoSet* Settings() const;
  bool IsPartialEnabled() const;
  bool IsVolumeEnabled() const;
  int GetEndSilence() const;
  int GetStartSilence() const;

  std::string result_text_ GUARDED_BY(session_mutex_);
  ContextManager* context_manager_ = nullptr;
  std::set<std::string> partial_keywords_ GUARDED_BY(session_mutex_);
  std::set<std::string> perfect_keywords_ GUARDED_BY(session_mutex_);
  std::string language_;
  int mode_ GUARDED_BY(session_mutex_) = kOnlineAsrGeneral;
  RecMutex callback_mutex_;
  // Written under the callback mutex, read by the callbacks under it.
  std::atomic<CallBackBase*> callback_{nullptr};
  NetworkManagerComponent* network_ = nullptr;
  IWsClient* client_ GUARDED_BY(session_mutex_) = nullptr;
  RingBuffer pre_ready_cache_ GUARDED_BY(session_mutex_);
  SerialTaskQueue* search_task_ = nullptr;
  SerialTaskQueue* callback_task_ GUARDED_BY(callback_mutex_) = nullptr;
  int state_ GUARDED_BY(session_mutex_) = kInit;
  int session_error_ GUARDED_BY(session_mutex_);
  bool result_next_ GUARDED_BY(session_mutex_) = false;
  int32_t mock_mode_ = 0;
  bool mock_enabled_ = false;
  SettingOverride<int> end_silence_;
  SettingOverride<int> start_silence_;
  SettingOverride<bool> partial_enabled_;
  SettingOverride<bool> volume_enabled_;
  std::string hotwords_ GUARDED_BY(param_mutex_);
  std::atomic<bool> raw_partial_{false};
  std::atomic<bool> raw_final_{false};
  bool cancel_sent_ GUARDED_BY(session_mutex_) = false;
  bool end_sent_ GUARDED_BY(session_mutex_) = false;
  // STOP came while the connection was being made: the session stops once
  // the server is ready.
  bool stop_pending_ GUARDED_BY(session_mutex_) = false;
  // That STOP came before the start message, which still carries the
  // keywords and the mode that the STOP cleared for the next session.
  bool stopped_keywords_kept_ GUARDED_BY(session_mutex_) = false;
  KeywordChoice stopped_keywords_ GUARDED_BY(session_mutex_);
  // The lookup of the server's address failed: START stops waiting.
  bool connect_abandoned_ GUARDED_BY(session_mutex_) = false;
  // Deinit has begun: no new session starts, also not from a callback.
  bool releasing_ GUARDED_BY(session_mutex_) = false;
  int32_t received_audio_bytes_ GUARDED_BY(session_mutex_) = 0;
  int64_t silence_time_ms_ GUARDED_BY(session_mutex_) = 0;
  int64_t speech_end_time_ms_ GUARDED_BY(session_mutex_) = 0;
  CondVar session_cond_;
  RecMutex session_mutex_ ACQUIRED_BEFORE(callback_mutex_);
  Mutex param_mutex_ ACQUIRED_BEFORE(session_mutex_);
  int32_t vad_energy_threshold_ = -1;
  // Feeds encode and send without the session mutex, so that the receiving
  // thread is not held back; they go out in the order they took their
  // tickets, and an end signal given meanwhile waits for the last of them.
  uint64_t feed_tickets_ GUARDED_BY(session_mutex_) = 0;
  int feeds_in_flight_ GUARDED_BY(session_mutex_) = 0;
  bool end_after_feeds_ GUARDED_BY(session_mutex_) = false;
  bool drop_pending_pcm_ GUARDED_BY(session_mutex_) = false;
  // Signalled when no feed is in flight: the client they send through may go.
  CondVar feeds_done_;
  Mutex feed_mutex_ ACQUIRED_AFTER(session_mutex_);
  Condition feed_turn_changed_;
  uint64_t feed_turn_ GUARDED_BY(feed_mutex_) = 0;
  SpeexCodec encoder_ GUARDED_BY(feed_mutex_);
  std::string pending_pcm_ GUARDED_BY(feed_mutex_);
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_SERVICES_ONLINE_ASR_ONLINE_RECOGNIZER_BASE_H_
