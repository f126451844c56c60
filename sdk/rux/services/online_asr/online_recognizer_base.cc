#include "sdk/rux/services/online_asr/online_recognizer_base.h"

#include <algorithm>
#include <chrono>

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/string_printf.h"
#include "common/tarvel/base/string_split.h"
#include "common/tarvel/base/time_util.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/host_boundary.h"
#include "sdk/rux/framework/info_set.h"
#include "sdk/rux/framework/param_config_keys.h"
#include "sdk/rux/framework/param_utils.h"
#include "sdk/rux/framework/setting_reads.h"
#include "sdk/rux/framework/speech_rux_impl.h"
#include "sdk/rux/services/context_manager/context_manager.h"
#include "sdk/rux/services/network_manager/network_manager_component.h"

DEFINE_string(speech_end_signal, "{\"signal\": \"end\"}", "");
DEFINE_string(speech_cancel_signal, "{\"signal\": \"cancel\"}", "");

namespace tarvel {
namespace rux {

namespace {

// How long START waits for a condition, on a clock no wall-clock jump moves.
class StartDeadline {
 public:
  // The end is fixed once, so repeated waits share one budget: with 3000 ms, a wakeup after 1200
  // ms leaves 1800 for the next wait, not a fresh 3000.
  explicit StartDeadline(int ms)
      : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
  // Rounds down to whole milliseconds and stops at 0: with 0.6 ms left it already returns 0, and a
  // deadline that has passed gives no negative timeout.
  int LeftMs() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end_ - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }

 private:
  std::chrono::steady_clock::time_point end_;
};

// How often START, waiting for the previous loop, looks whether another
// START has begun a session.
constexpr int kLoopCheckMs = 50;

// A host callback runs on threads of the service; whatever it throws stays
// here.
void CallHostCallback(CallBackBase* callback, const Parameter& record) {
  // Null until the host sets a callback, and again once Deinit has cleared it; the record is then
  // dropped.
  if (callback == nullptr) return;
  CallFromHost("Host callback", false, [&] {
    callback->CallBack(record);
    return true;
  });
}

// The service whose callback the thread runs at once, under its locks.
thread_local const OnlineRecognizerBase* sync_callback_service = nullptr;
// The service whose queued callback the thread runs, holding its callback
// mutex once.
thread_local const OnlineRecognizerBase* queued_callback_service = nullptr;

}  // namespace

const char* OnlineRecognizerBase::StateName(int state) {
  switch (state) {
    case kInit:
      return "kInit";
    case kStarting:
      return "kStarting";
    case kConnected:
      return "kConnected";
    case kServerReady:
      return "kServerReady";
    case kStopping:
      return "kStopping";
    case kUninit:
      return "kUninit";
  }
  return "kUnknown";
}

// The cache takes 96000 bytes, which is 3 seconds of 16 kHz 16-bit mono audio at 32 bytes per
// millisecond.
OnlineRecognizerBase::OnlineRecognizerBase()
    : pre_ready_cache_(kPreReadyCacheBytes),
      session_error_(TARVEL_RUX_SUCCESS),
      encoder_(SpeexCodec::kWideband, 8, /*decoder=*/false) {}

// Relies on Deinit having drained search_task_, because client_->Run() uses the client there
// without holding the session mutex.
OnlineRecognizerBase::~OnlineRecognizerBase() {
  RecMutexLock lock(&session_mutex_);
  delete client_;
  client_ = nullptr;
}

bool OnlineRecognizerBase::Init() {
  network_ = NetworkManagerComponent::Acquire(GetOwner());
  {
    RecMutexLock lock(&callback_mutex_);
    callback_task_ = new SerialTaskQueue("rux.OnRecBaseCb", 1);
  }
  search_task_ = new SerialTaskQueue("rux.OnRecBase", 1);
  {
    // Undoes what Deinit set, so the object can be initialised again; state_ may still be kUninit
    // from the last session, which CanStart accepts like kInit.
    RecMutexLock lock(&session_mutex_);
    releasing_ = false;
  }
  InfoSet* settings = Settings();
  // The language is required. When it is missing, Init fails with the network manager acquired and
  // both queues already created, and Deinit is what gives them back.
  if (!ReadStringSetting(settings, TARVEL_RUX_LANGUAGE, &language_)) {
    LOG(ERROR) << "Failed to get RUX language";
    return false;
  }
  int threshold = 0;
  if (ReadIntSetting(settings, TARVEL_RUX_VAD_ENERGY_THRESHOLD, &threshold)) {
    vad_energy_threshold_ = threshold;
    LOG(ERROR) << "vad_energy_threshold is, init: " << vad_energy_threshold_ << "\n";
  }
  end_silence_.Forget();
  start_silence_.Forget();
  partial_enabled_.Forget();
  volume_enabled_.Forget();
  context_manager_ = GetOwner() == nullptr ? nullptr : GetOwner()->GetComponent<ContextManager>();
  if (search_task_ == nullptr) LOG(ERROR) << " search_task_ is null";
  return search_task_ != nullptr;
}

bool OnlineRecognizerBase::Deinit() {
  {
    RecMutexLock lock(&session_mutex_);
    releasing_ = true;
  }
  Cancel();
  {
    // A feed of another host thread may still be sending through the
    // client, with the encoder: it finishes first.
    RecMutexLock lock(&session_mutex_);
    while (feeds_in_flight_ > 0) feeds_done_.Wait(&session_mutex_);
  }
  // Nothing posts to the queue once it is taken out; it drains without the
  // callback mutex, since a host callback on it may run commands that take
  // that mutex (START, SET_PARAM).
  SerialTaskQueue* callback_task;
  {
    RecMutexLock lock(&callback_mutex_);
    callback_task = callback_task_;
    callback_task_ = nullptr;
  }
  if (callback_task != nullptr) {
    callback_task->WaitIdle();
    delete callback_task;
  }
  {
    RecMutexLock lock(&callback_mutex_);
    callback_ = nullptr;
  }
  if (search_task_ != nullptr) {
    search_task_->WaitIdle();
    delete search_task_;
    search_task_ = nullptr;
  }
  context_manager_ = nullptr;
  ClearPreHooks();
  if (network_ != nullptr) {
    NetworkManagerComponent::Release(network_);
    network_ = nullptr;
  }
  return true;
}

// Deinit waits for the callback queue to go idle, which cannot happen while the caller is itself a
// task on it. Callbacks called at once run on other threads, so they are recognised by the
// thread-local mark instead.
bool OnlineRecognizerBase::IsReleasableHere() {
  if (!OnCallbackQueue() && !InSyncCallback()) return true;
  LOG(WARNING) << "Refuse release from a callback of the service: it would wait for its own "
                  "thread; release it from another thread";
  return false;
}

bool OnlineRecognizerBase::IsInOwnCallback() {
  return InSyncCallback() || queued_callback_service == this;
}

bool OnlineRecognizerBase::OnCallbackQueue() {
  RecMutexLock lock(&callback_mutex_);
  return callback_task_ != nullptr && callback_task_->IsCurrent();
}

bool OnlineRecognizerBase::InSyncCallback() const { return sync_callback_service == this; }

// While a queued callback runs a command of its service, the callback mutex
// is let go: the command may wait for the session mutex, which the receiving
// thread may hold while it waits for the callback mutex to deliver a
// transcript.
class OnlineRecognizerBase::CallbackMutexRelease {
 public:
  explicit CallbackMutexRelease(OnlineRecognizerBase* service) NO_THREAD_SAFETY_ANALYSIS
      : service_(service) {
    queued_callback_service = nullptr;
    service_->callback_mutex_.Unlock();
  }
  ~CallbackMutexRelease() NO_THREAD_SAFETY_ANALYSIS {
    service_->callback_mutex_.Lock();
    queued_callback_service = service_;
  }
  CallbackMutexRelease(const CallbackMutexRelease&) = delete;
  CallbackMutexRelease& operator=(const CallbackMutexRelease&) = delete;

 private:
  OnlineRecognizerBase* service_;
};

Parameter OnlineRecognizerBase::DoInvoke(const Parameter& request) {
  if (queued_callback_service != this) return Handle(request);
  CallbackMutexRelease release(this);
  return Handle(request);
}

Parameter OnlineRecognizerBase::Handle(const Parameter& request) {
  Parameter result;
  ParamUtils::MakeResult(request, &result);
  const std::string intent = request.GetIntent();
  if (intent == TARVEL_RUX_SET_PARAM) {
    SetParam(request);
  } else if (intent == TARVEL_RUX_START) {
    Start(request, &result);
  } else if (intent == TARVEL_RUX_FEED_SPEECH) {
    const Buf audio = request.GetParam(TARVEL_RUX_AUDIO_BUF).AsBuf();
    FeedAudio(audio.GetAddr(), audio.GetAddr() == nullptr ? 0 : audio.GetSize());
  } else if (intent == TARVEL_RUX_STOP) {
    Stop();
  } else if (intent == TARVEL_RUX_CANCEL) {
    Cancel();
  }
  return result;
}

void OnlineRecognizerBase::SetParam(const Parameter& request) {
  // Each lock is let go before the next is taken: SET_PARAM may come from a
  // callback that holds the session and the callback mutex, so no thread may
  // hold the parameter mutex while it waits for those.
  MutexLock lock(&param_mutex_);
  if (request.HasParam(TARVEL_RUX_ASR_HOTWORD)) {
    hotwords_ = JoinStrings(request.GetParam(TARVEL_RUX_ASR_HOTWORD).AsStrVec(), ",");
  }
  if (request.HasParam(TARVEL_RUX_RETURN_RAW_PARTIAL)) {
    raw_partial_ = request.GetParam(TARVEL_RUX_RETURN_RAW_PARTIAL).AsBool();
  }
  if (request.HasParam(TARVEL_RUX_RETURN_RAW_FINAL)) {
    raw_final_ = request.GetParam(TARVEL_RUX_RETURN_RAW_FINAL).AsBool();
  }
  if (request.HasParam(TARVEL_RUX_REMOTE_START_SILENCE)) {
    start_silence_.Set(request.GetParam(TARVEL_RUX_REMOTE_START_SILENCE).AsInt());
  }
  if (request.HasParam(TARVEL_RUX_REMOTE_END_SILENCE)) {
    end_silence_.Set(request.GetParam(TARVEL_RUX_REMOTE_END_SILENCE).AsInt());
  }
  if (request.HasParam(TARVEL_RUX_ENABLE_CB_PARTIAL)) {
    partial_enabled_.Set(request.GetParam(TARVEL_RUX_ENABLE_CB_PARTIAL).AsBool());
  }
  if (request.HasParam(TARVEL_RUX_ENABLE_CB_VOLUME)) {
    volume_enabled_.Set(request.GetParam(TARVEL_RUX_ENABLE_CB_VOLUME).AsBool());
  }
  lock.Unlock();
  if (request.HasParam(TARVEL_RUX_CALLBACK)) {
    RecMutexLock callback_lock(&callback_mutex_);
    callback_ = request.GetParam(TARVEL_RUX_CALLBACK).AsCallBack();
  }
  // The keyword sets and the mode are read by the start message and cleared
  // by Stop and Cancel under the session mutex.
  RecMutexLock session_lock(&session_mutex_);
  // A non-empty list replaces the earlier set and duplicates collapse: {"a"} followed by {"b",
  // "b"} leaves {"b"}. An empty list changes nothing, so it cannot be used to clear the keywords.
  auto read_keywords = [&](const std::string& key, std::set<std::string>* keywords) {
    if (!request.HasParam(key)) return;
    const std::vector<std::string>& list = request.GetParam(key).AsStrVec();
    if (list.empty()) {
      LOG(INFO) << key << " is empty";
      return;
    }
    keywords->clear();
    keywords->insert(list.begin(), list.end());
  };
  read_keywords(TARVEL_RUX_PARTIAL_MATCH_KEYWORDS, &partial_keywords_);
  read_keywords(TARVEL_RUX_PERFECT_MATCH_KEYWORDS, &perfect_keywords_);
  if (request.HasParam(TARVEL_RUX_ONLINE_ASR_MODE)) {
    const std::string mode = request.GetParam(TARVEL_RUX_ONLINE_ASR_MODE).AsString();
    if (mode == "keywords") {
      mode_ = kOnlineAsrKeywords;
    } else if (mode == "general") {
      mode_ = kOnlineAsrGeneral;
    } else if (mode == "contact") {
      mode_ = kOnlineAsrContact;
    } else {
      LOG(WARNING) << "Online asr mode " << mode << " is not supported, use general instead";
      mode_ = kOnlineAsrGeneral;
    }
    LOG(INFO) << "Use online asr mode: " << mode;
  }
}

void OnlineRecognizerBase::Start(const Parameter& request, Parameter* result) {
  {
    RecMutexLock lock(&callback_mutex_);
    if (callback_ == nullptr) {
      result->SetParam(TARVEL_RUX_ERROR_CODE, TARVEL_RUX_ERR_INVALID_PARAM);
      LOG(ERROR) << "Callback is null, can't start!";
      return;
    }
  }
  // START may wait for the receiving loop, which cannot go on while a
  // callback called at once waits: it runs on the loop's thread
  // (transcripts) or holds the session mutex (volume).
  if (InSyncCallback()) {
    result->SetParam(TARVEL_RUX_ERROR_CODE, TARVEL_RUX_ERR_BAD_STATE);
    LOG(WARNING) << "Refuse start from a transcript or volume callback: it would wait for the "
                    "receiving thread";
    return;
  }
  const bool use_old_context = request.HasParam(TARVEL_RUX_USE_OLD_CONTEXT) &&
                               request.GetParam(TARVEL_RUX_USE_OLD_CONTEXT).AsBool();
  if (!use_old_context && context_manager_ != nullptr) context_manager_->StartTurn();
  std::string pre_roll;
  if (request.HasParam(TARVEL_RUX_AUDIO_BUF)) {
    const Buf audio = request.GetParam(TARVEL_RUX_AUDIO_BUF).AsBuf();
    uint64_t size = audio.GetAddr() == nullptr ? 0 : audio.GetSize();
    int prefix_ms = 0;
    if (ReadIntSetting(Settings(), TARVEL_RUX_ONESHOT_PREFIX_TIME, &prefix_ms)) {
      // One millisecond is 32 bytes (16 samples of 2 bytes). A prefix of 500 ms gives 16000, so a
      // 20000-byte buffer is cut to its first 16000 bytes while a 10000-byte one is kept whole.
      // Zero or a negative prefix cuts nothing.
      const int64_t prefix_size = static_cast<int64_t>(prefix_ms) * 32;
      if (prefix_size > 0 && static_cast<uint64_t>(prefix_size) < size) {
        size = static_cast<uint64_t>(prefix_size);
        LOG(INFO) << "prefix_size: " << size;
      }
    }
    pre_roll.assign(reinterpret_cast<const char*>(audio.GetAddr()), size);
  }
  const int code = StartSession(pre_roll);
  if (code != TARVEL_RUX_SUCCESS) result->SetParam(TARVEL_RUX_ERROR_CODE, code);
}

bool OnlineRecognizerBase::CanStart() {
  return (state_ == kInit || state_ == kUninit) && !releasing_;
}

int OnlineRecognizerBase::StartSession(const std::string& pre_roll) {
  {
    // A running session may last as long as its server keeps it open: no
    // wait for its loop.
    RecMutexLock lock(&session_mutex_);
    if (!CanStart()) {
      LOG(WARNING) << "Ignore start in state:" << StateName(state_);
      return TARVEL_RUX_SUCCESS;
    }
  }
  // The ended session's receiving loop closes its connection within about a
  // second. A START on another thread may start the next session meanwhile,
  // whose loop lasts as long as that session: this START then finds it
  // running.
  StartDeadline loop_deadline(kPreviousLoopWaitMs);
  while (!search_task_->WaitIdleFor(std::min(kLoopCheckMs, loop_deadline.LeftMs()))) {
    RecMutexLock lock(&session_mutex_);
    if (!CanStart()) {
      LOG(WARNING) << "Ignore start in state:" << StateName(state_);
      return TARVEL_RUX_SUCCESS;
    }
    if (loop_deadline.LeftMs() == 0) {
      LOG(WARNING) << "Ignore start: the previous connection is still closing after "
                   << kPreviousLoopWaitMs << "ms";
      return TARVEL_RUX_ERR_BAD_STATE;
    }
  }
  RecMutexLock lock(&session_mutex_);
  if (!CanStart()) {
    LOG(WARNING) << "Ignore start in state:" << StateName(state_);
    return TARVEL_RUX_SUCCESS;
  }
  ChangeState(kStarting);
  // Whatever ends this session from here on, also a STOP or a CANCEL while
  // START still waits, finds its own marks.
  end_sent_ = false;
  cancel_sent_ = false;
  end_after_feeds_ = false;
  // PCM left over from the last session, also a cancelled one, goes with
  // the first feed of this one.
  drop_pending_pcm_ = true;
  stopped_keywords_kept_ = false;
  pre_ready_cache_.Reset();
  pre_ready_cache_.Write(pre_roll.data(), pre_roll.size());
  LOG(INFO) << "Start with audio size: " << pre_roll.size();
  received_audio_bytes_ = 0;
  session_error_ = TARVEL_RUX_SUCCESS;
  connect_abandoned_ = false;
  stop_pending_ = false;
  // A session that ended between the header and the result must not take
  // this session's first message for its result, nor leave its text behind.
  result_next_ = false;
  result_text_.clear();
  search_task_->Post([this] { ConnectAndRun(); });
  LOG(INFO) << "Start: Waiting for websocket connect";

  StartDeadline connect_deadline(kStartWaitMs);
  while (state_ == kStarting && !connect_abandoned_ && connect_deadline.LeftMs() > 0) {
    session_cond_.TimedWait(&session_mutex_, connect_deadline.LeftMs());
  }
  if (state_ == kStarting) {
    LOG(ERROR) << "Start: Connect timeout, timeout is: " << kStartWaitMs << "ms!";
    Terminate(TARVEL_RUX_ERR_NETWORK_ERROR);
  } else if (state_ == kConnected) {
    LOG(INFO) << "Start: Waiting for server ready";
    StartDeadline ready_deadline(kStartWaitMs);
    while (state_ == kConnected && ready_deadline.LeftMs() > 0) {
      session_cond_.TimedWait(&session_mutex_, ready_deadline.LeftMs());
    }
    if (state_ == kConnected) {
      LOG(ERROR) << "Start: Wait server ready timeout,"
                 << " timeout is: " << kStartWaitMs << "ms!";
      Terminate(TARVEL_RUX_ERR_NETWORK_ERROR);
    }
  }
  return TARVEL_RUX_SUCCESS;
}

void OnlineRecognizerBase::Stop() {
  RecMutexLock lock(&session_mutex_);
  if (IsCaching() && !stop_pending_) {
    // No audio goes out before the server is ready: the start message (if it
    // has not gone yet), the audio fed so far and the end signal go out then,
    // and the session ends with its results.
    LOG(INFO) << "Stop in state:" << StateName(state_);
    stop_pending_ = true;
    // What the host sets from now on is for the next session; a start
    // message still to be sent carries what this session had.
    if (state_ == kStarting) {
      stopped_keywords_ = {partial_keywords_, perfect_keywords_, mode_};
      stopped_keywords_kept_ = true;
    }
    ClearKeywordsAndMode();
    return;
  }
  if (state_ != kServerReady) {
    LOG(WARNING) << "Ignore stop in state:" << StateName(state_);
    return;
  }
  LOG(INFO) << "Stop in state:" << StateName(state_);
  ClearKeywordsAndMode();
  StopSending();
}

void OnlineRecognizerBase::StopSending() {
  ChangeState(kStopping);
  // Audio held since before the server was ready, with no feed since.
  SendCachedAudio();
  if (feeds_in_flight_ > 0) {
    end_after_feeds_ = true;
  } else {
    SendEndSignal();
  }
}

void OnlineRecognizerBase::Cancel() {
  RecMutexLock lock(&session_mutex_);
  if (state_ == kInit || state_ == kUninit) {
    LOG(WARNING) << "Ignore Cancel in state:" << StateName(state_);
    return;
  }
  LOG(INFO) << "Cancel in state:" << StateName(state_);
  ChangeState(kUninit);
  end_after_feeds_ = false;
  SendCancelSignal();
  ClearKeywordsAndMode();
  if (client_ != nullptr) client_->EndService();
}

void OnlineRecognizerBase::ClearKeywordsAndMode() {
  partial_keywords_.clear();
  perfect_keywords_.clear();
  mode_ = kOnlineAsrGeneral;
}

void OnlineRecognizerBase::ConnectAndRun() {
  if (InitWebSocket() != 0) return;
  // The pointer is copied under the mutex and the loop runs without it; holding it for the whole
  // connection would block STOP, CANCEL and audio.
  IWsClient* client;
  {
    RecMutexLock lock(&session_mutex_);
    client = client_;
  }
  // Only this queue replaces the client, so it outlives the loop.
  client->Run();
}

void OnlineRecognizerBase::ChangeState(int state) {
  LOG(INFO) << "Change state from " << StateName(state_) << " to " << StateName(state);
  // START waits only in these two states, so leaving them is what it must hear of. Broadcasting
  // before the assignment is fine, as the woken thread needs the mutex to look at state_.
  if (state_ == kStarting || state_ == kConnected) session_cond_.Broadcast();
  state_ = state;
}

void OnlineRecognizerBase::Terminate(int code) {
  if (state_ == kInit || state_ == kUninit) {
    if (client_ != nullptr) client_->EndService();
    return;
  }
  LOG(INFO) << "Terminate with error code:" << code << " in state:" << StateName(state_);
  ChangeState(kUninit);
  session_error_ = code;
  // The next feed drops the pending PCM, after the feeds still in flight.
  drop_pending_pcm_ = true;
  end_after_feeds_ = false;
  pre_ready_cache_.Reset();
  if (client_ != nullptr) client_->EndService();
  const std::string result = result_text_;
  session_mutex_.Unlock();
  if (code != TARVEL_RUX_SUCCESS) {
    NotifyError(code, false);
  } else {
    ProcessResult(result);
  }
  session_mutex_.Lock();
}

void OnlineRecognizerBase::SetResultAndFinish(const std::string& result) {
  RecMutexLock lock(&session_mutex_);
  // Stored first because Terminate reads it from there. If the session was cancelled meanwhile,
  // Terminate returns early and the text is not processed.
  result_text_ = result;
  Terminate(TARVEL_RUX_SUCCESS);
}

// Stays true after a normal end or a cancel, since only Terminate with an error code changes
// session_error_; before the first START it is false.
bool OnlineRecognizerBase::IsSessionOk() {
  RecMutexLock lock(&session_mutex_);
  return state_ != kInit && session_error_ == TARVEL_RUX_SUCCESS;
}

void OnlineRecognizerBase::EnableMockClient(int mode) {
  mock_mode_ = mode;
  mock_enabled_ = true;
}

void OnlineRecognizerBase::Notify(const std::string& kind, const std::string& text, bool sync) {
  Parameter record;
  ParamUtils::MakeCallback(&record);
  record.SetParam(TARVEL_RUX_CB_TYPE, kind);
  record.SetParam(TARVEL_RUX_CB_INFO, text);
  Deliver(record, sync);
}

void OnlineRecognizerBase::NotifyError(int code, bool sync) {
  Parameter record;
  ParamUtils::MakeCallback(&record);
  record.SetParam(TARVEL_RUX_CB_TYPE, TARVEL_RUX_CB_ERROR);
  record.SetParam(TARVEL_RUX_ERROR_CODE, code);
  Deliver(record, sync);
}

void OnlineRecognizerBase::Deliver(const Parameter& record, bool sync) {
  RecMutexLock lock(&callback_mutex_);
  if (sync) {
    const OnlineRecognizerBase* outer = sync_callback_service;
    sync_callback_service = this;
    CallHostCallback(callback_.load(), record);
    sync_callback_service = outer;
    return;
  }
  if (callback_task_ == nullptr) return;
  // Under the callback mutex, as the callbacks called at once, so that no
  // two callbacks of the service overlap.
  callback_task_->Post([this, record] {
    RecMutexLock callback_lock(&callback_mutex_);
    const OnlineRecognizerBase* outer = queued_callback_service;
    queued_callback_service = this;
    CallHostCallback(callback_.load(), record);
    queued_callback_service = outer;
  });
}

InfoSet* OnlineRecognizerBase::Settings() const {
  return GetOwner() == nullptr ? nullptr : GetOwner()->GetInfoSet();
}

bool OnlineRecognizerBase::IsPartialEnabled() const {
  return partial_enabled_.Effective(Settings(), TARVEL_RUX_ENABLE_CB_PARTIAL, true);
}

bool OnlineRecognizerBase::IsVolumeEnabled() const {
  return volume_enabled_.Effective(Settings(), TARVEL_RUX_ENABLE_CB_VOLUME, false);
}

int OnlineRecognizerBase::GetEndSilence() const {
  return end_silence_.Effective(Settings(), TARVEL_RUX_REMOTE_END_SILENCE, 600);
}

int OnlineRecognizerBase::GetStartSilence() const {
  return start_silence_.Effective(Settings(), TARVEL_RUX_REMOTE_START_SILENCE, 5000);
}

}  // namespace rux
}  // namespace tarvel
