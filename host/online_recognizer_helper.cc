#include "host/online_recognizer_helper.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/tarvel/base/string_split.h"
#include "host/code_page.h"
#include "host/helper_support.h"
#include "host/host_settings.h"
#include "host/microphone_recorder.h"
#include "host/pcm_player.h"
#include "host/recognizer_callback.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/host_boundary.h"

namespace tarvel {
namespace rux {

namespace {

// 20 ms of 16 kHz mono 16-bit PCM.
constexpr size_t kFeedChunkBytes = 640;
// At 32000 bytes a second this holds 20 seconds of audio before the buffer has to grow.
constexpr size_t kCaptureReserveBytes = 640000;
const char kSetParamFailedText[] = "设置参数失败";
const char kStartFailedText[] = "启动识别失败";

// Atomic, because a session may read the waits on one thread while another sets them.
std::atomic<int> g_session_end_wait_ms{kSessionEndWaitMs};
std::atomic<int> g_feed_recheck_ms{kFeedRecheckMs};

// Waits for the recorder to deliver more than `seen` bytes; returns early
// once the stop flag is set, the recorder has ended, or `done` says so.
// Gives the size of the captured audio as it last saw it.
template <typename Done>
size_t WaitForMoreAudio(size_t seen, Done done) {
  for (;;) {
    size_t size = seen;
    {
      MutexLock lock(&g_capture_mutex);
      for (;;) {
        size = g_capture_buffer.size();
        if (size > seen || g_stop_recording || g_recorder_ended) return size;
        // A true result leaves the inner loop and so releases g_capture_mutex. That lets `done`
        // take the helper's mutex_ without holding both, and lets the recorder append meanwhile.
        if (g_capture_cond.TimedWait(&g_capture_mutex, g_feed_recheck_ms)) break;
      }
    }
    if (done()) return size;
  }
}

size_t CapturedSize() {
  MutexLock lock(&g_capture_mutex);
  return g_capture_buffer.size();
}

// The host calls running on this thread, and a refused start made inside
// one of them that waits to be reported.
struct HostCallsOnThisThread {
  int depth = 0;
  bool delivering_refusal = false;
  HostCallback refused_host = nullptr;
};
thread_local HostCallsOnThisThread t_host_calls;

void CallHost(HostCallback host, int code, const char* type, const char* info) {
  std::fprintf(stderr, " code:%d type:%s info:%s\n", code, type, info);
  std::fflush(stderr);
  struct Depth {
    Depth() { ++t_host_calls.depth; }
    ~Depth() { --t_host_calls.depth; }
  } depth;
  host(code, type, info);
}

void TellRefusedStart(HostCallback host) {
  CallHost(host, -1, "SDK_INIT_ERROR", Utf8ToAnsi(kStartFailedText).c_str());
}

// Once the outermost host call on this thread has returned: the refusal
// that waits. A start refused while it is being reported is not reported
// again, so a host that retries on every refusal hears one per event.
void TellWaitingRefusal() {
  HostCallsOnThisThread& calls = t_host_calls;
  if (calls.depth != 0 || calls.refused_host == nullptr) return;
  const HostCallback host = calls.refused_host;
  calls.refused_host = nullptr;
  calls.delivering_refusal = true;
  struct Delivered {
    ~Delivered() {
      t_host_calls.delivering_refusal = false;
      t_host_calls.refused_host = nullptr;
    }
  } delivered;
  TellRefusedStart(host);
}

void TellHost(HostCallback host, int code, const char* type, const char* info) {
  if (host == nullptr) return;
  CallHost(host, code, type, info);
  TellWaitingRefusal();
}

// A start refused from inside a host call is told to the host only once
// that call has returned, on the same thread: told at once, each refusal
// would call the host back inside its own callback, and a host retrying on
// every refusal would nest without end.
void ReportRefusedStart(HostCallback host) {
  if (host == nullptr) return;
  HostCallsOnThisThread& calls = t_host_calls;
  if (calls.depth == 0) {
    TellRefusedStart(host);
    TellWaitingRefusal();
  } else if (!calls.delivering_refusal && calls.refused_host == nullptr) {
    calls.refused_host = host;
  }
}

}  // namespace

void SetRecognizerHelperWaitsForTesting(int session_end_wait_ms, int feed_recheck_ms) {
  g_session_end_wait_ms = session_end_wait_ms;
  g_feed_recheck_ms = feed_recheck_ms;
}

// One stop or cancel request's hold on the service: while it lasts the
// service is not given back.
class OnlineRecognizerHelper::ServiceUse {
 public:
  explicit ServiceUse(OnlineRecognizerHelper* helper) : helper_(helper) {
    std::lock_guard<std::mutex> lock(helper_->service_mutex_);
    service_ = helper_->service_;
    // Counted under the same lock that reads the pointer, so GiveBackService sees either this user
    // or a request that found no service.
    if (service_ != nullptr) ++helper_->service_users_;
  }
  ~ServiceUse() {
    // Nothing was counted for a null service, so nothing is taken back.
    if (service_ == nullptr) return;
    std::lock_guard<std::mutex> lock(helper_->service_mutex_);
    --helper_->service_users_;
    helper_->service_unused_.notify_all();
  }
  ServiceUse(const ServiceUse&) = delete;
  ServiceUse& operator=(const ServiceUse&) = delete;

  Service* service() const { return service_; }

 private:
  OnlineRecognizerHelper* helper_;
  Service* service_;
};

OnlineRecognizerHelper::OnlineRecognizerHelper() : speech_rux_(SpeechRux::MakeInstance()) {
  // A path the host set earlier wins; the working directory only fills an empty one. getcwd
  // allocates the text here, and free accepts the null of a failed call.
  if (g_config_path.empty()) {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd != nullptr) g_config_path = cwd;
    std::free(cwd);
  }
  {
    MutexLock lock(&g_capture_mutex);
    g_capture_buffer.reserve(kCaptureReserveBytes);
  }
  mode_ = "general";
  partial_keywords_.clear();
  perfect_keywords_.clear();
}

OnlineRecognizerHelper::~OnlineRecognizerHelper() {
  // Detached first, so that the shared callback object does not keep a pointer to a destroyed
  // helper. callback_ is null when no start was ever tried.
  if (callback_ != nullptr) callback_->Detach(this);
  SpeechRux::DestroyInstance(speech_rux_);
}

// Only stores the values; they reach the service in InvokeSetParamService, so a change during a
// session counts from the next one.
void OnlineRecognizerHelper::setRecognitionParams(int remote_start_silence, int remote_end_silence,
                                                  bool enable_partial, bool enable_volume) {
  remote_start_silence_ = remote_start_silence;
  remote_end_silence_ = remote_end_silence;
  enablePartial_ = enable_partial;
  enableVolume_ = enable_volume;
}

void OnlineRecognizerHelper::setContext(const char* perfect, const char* partial) {
  CallFromHost("OnlineRecognizerHelper::setContext", false, [&] {
    const std::string perfect_text = AnsiToUtf8(TextOrEmpty(perfect));
    const std::string partial_text = AnsiToUtf8(TextOrEmpty(partial));
    if (!perfect_text.empty()) {
      PrintErrorLine("setContext, perfect:" + perfect_text);
      SplitString(perfect_text, ",", true, &perfect_keywords_);
    }
    if (!partial_text.empty()) {
      PrintErrorLine("setContext,partial:" + partial_text);
      SplitString(partial_text, ",", true, &partial_keywords_);
    }
    // One non-empty text is enough for keyword mode, and the list of the empty one then stays as
    // it was. Both lists are cleared when both texts are empty.
    if (!perfect_text.empty() || !partial_text.empty()) {
      mode_ = "keywords";
    } else {
      mode_ = "general";
      perfect_keywords_.clear();
      partial_keywords_.clear();
    }
    return true;
  });
}

bool OnlineRecognizerHelper::startRecognition() {
  return CallFromHost("OnlineRecognizerHelper::startRecognition", false,
                      [this] { return ClaimSession(host_callback_) && RunClaimedSession(); });
}

bool OnlineRecognizerHelper::startRecognition(void* callback) {
  return CallFromHost("OnlineRecognizerHelper::startRecognition", false, [this, callback] {
    const HostCallback host = reinterpret_cast<HostCallback>(callback);
    if (!ClaimSession(host)) return false;
    // Stored only after the claim, so a refused start does not replace the callback of a session
    // this helper is already running. The refusal itself goes to the new callback through
    // `reply_to`.
    host_callback_ = host;
    return RunClaimedSession();
  });
}

bool OnlineRecognizerHelper::ClaimSession(HostCallback reply_to) {
  RecognizerCallBack* callback = RecognizerCallBack::Instance();
  if (callback->Attach(this)) {
    // Only the claimer writes it: a refused start leaves it alone.
    callback_ = callback;
    return true;
  }
  // The running session keeps its capture, its flags and its host.
  PrintErrorLine("Start error: a recognition session is running");
  ReportRefusedStart(reply_to);
  return false;
}

bool OnlineRecognizerHelper::RunClaimedSession() {
  // Let go however the session ends, so that the next one can be claimed.
  struct ClaimRelease {
    RecognizerCallBack* callback;
    OnlineRecognizerHelper* helper;
    ~ClaimRelease() { callback->Detach(helper); }
  } release{callback_, this};
  // Done after the claim and before the recorder starts: earlier it would wipe the audio of a
  // running session, later it could drop the first packets or a stop flag.
  ResetCaptureState();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = false;
  }
  // The local thread object hides the function recorderThread in this scope; RecorderThreadProc
  // leads to it.
  std::thread recorderThread(RecorderThreadProc);
  StopPlayback();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Nothing may leave before the recorder is joined and the claim let go.
  const bool ran =
      CallFromHost("OnlineRecognizerHelper::Run", false, [this] { return Run(0, nullptr); });
  // Once the run is over nothing is left to record, also after a run that
  // failed or a late event that asked for more audio.
  g_stop_recording = true;
  // Destroying a joinable std::thread ends the process, so the join is reached whether the run
  // succeeded or not. The claim is released after it, which keeps two recorders from sharing the
  // buffer.
  recorderThread.join();
  PrintErrorLine("Recognition finished");
  return ran;
}

bool OnlineRecognizerHelper::stopRecognition(bool cancel) {
  return CallFromHost("OnlineRecognizerHelper::stopRecognition", false, [this, cancel] {
    // Set before the service is called. The flag wakes nobody by itself: a waiting feeder sees it
    // at the next packet or when its current timed wait runs out.
    g_stop_recording = true;
    if (cancel) {
      std::printf("stopRecognition, call InvokeCancelService\n");
      std::fflush(stdout);
      return InvokeCancelService();
    }
    std::printf("stopRecognition, call InvokeStopService\n");
    std::fflush(stdout);
    return InvokeStopService();
  });
}

bool OnlineRecognizerHelper::InvokeHeld(const std::string& intent, const char* error_text,
                                        bool* held) {
  ServiceUse use(this);
  if (held != nullptr) *held = use.service() != nullptr;
  // No service means nothing to stop, which counts as success; `held` lets a caller tell this from
  // a request that was really sent.
  if (use.service() == nullptr) return true;
  const int code = ResultErrorCode(use.service()->Invoke(Parameter(intent)));
  if (code != 0) {
    PrintErrorLine(error_text + std::to_string(code));
    return false;
  }
  return true;
}

// Serves both a host's stop and the run's own end signal after the last audio.
bool OnlineRecognizerHelper::InvokeStopService() {
  return CallFromHost("OnlineRecognizerHelper::InvokeStopService", false, [this] {
    return InvokeHeld(TARVEL_RUX_STOP, "Invoke RUX_ASR_STOP error: ");
  });
}

bool OnlineRecognizerHelper::InvokeCancelService() {
  return CallFromHost("OnlineRecognizerHelper::InvokeCancelService", false,
                      [this] { return CancelHeld(); });
}

bool OnlineRecognizerHelper::CancelHeld() {
  bool held = false;
  if (!InvokeHeld(TARVEL_RUX_CANCEL, "Invoke TARVEL_RUX_CANCEL error: ", &held)) return false;
  // A cancelled session sends no callback: the cancel is its end.
  if (held) Notify();
  return true;
}

void OnlineRecognizerHelper::callCSharp(int code, const char* type, const char* info) {
  TellHost(host_callback_, code, type, info);
}

int OnlineRecognizerHelper::Add(int a, int b) { return a + b; }

void OnlineRecognizerHelper::WriteMessage(int value, void* function) {
  PrintErrorLine(" before callback");
  if (function != nullptr) reinterpret_cast<void (*)(int)>(function)(value);
  PrintErrorLine(" after callback");
}

// The steps undo each other in reverse: the service is given back before the SDK object is cleaned
// up, and a failed InitEnv needs neither.
bool OnlineRecognizerHelper::Run(int argc, char** argv) {
  if (!ParseCmdArgs(argc, argv)) return false;
  if (!InitEnv()) {
    PrintErrorLine("InitEnv failed.");
    return false;
  }
  // A failure from here on gives the service back and cleans the SDK object
  // up, so that the next session can initialise it again.
  if (!GetService()) {
    PrintErrorLine("GetService failed.");
    ReleaseEnv();
    return false;
  }
  if (!InvokeService()) {
    PrintErrorLine("InvokeService failed.");
    // GiveBackService rather than ReleaseService: a session that failed here is not waited for,
    // which could otherwise take the full session-end wait.
    GiveBackService();
    ReleaseEnv();
    return false;
  }
  if (!ReleaseService()) {
    PrintErrorLine("ReleaseService failed.");
    ReleaseEnv();
    return false;
  }
  if (!ReleaseEnv()) {
    PrintErrorLine("ReleaseEnv failed.");
    return false;
  }
  return true;
}

bool OnlineRecognizerHelper::ParseCmdArgs(int, char**) {
  if (!HelperBaseDirUsable(g_config_path)) return false;
  config_dir_ = g_config_path;
  // Makes type_ "TARVEL_RUX_ONLINE_ONEBOX", the name GetService asks for.
  SetType("ONEBOX");
  return true;
}

bool OnlineRecognizerHelper::InitEnv() {
  Parameter init(TARVEL_RUX_INIT);
  init.SetParam(TARVEL_RUX_BASE_DIR, config_dir_);
  init.SetParam(TARVEL_RUX_LOG_LEVEL, 0);
  // With the base directory "/data" the log goes to "/data/asr_log.txt". With logging off no file
  // is named and the verbose level is 0.
  if (g_log_on) {
    init.SetParam(TARVEL_RUX_VLOG_LEVEL, 4);
    init.SetParam(TARVEL_RUX_LOG_FILE, g_config_path + "/asr_log.txt");
    PrintErrorLine("config basedir is: " + config_dir_);
  } else {
    init.SetParam(TARVEL_RUX_VLOG_LEVEL, 0);
  }
  return speech_rux_->Init(init);
}

bool OnlineRecognizerHelper::GetService() {
  // Not under the lock: the service's own locks come after it when a host
  // stops from a callback.
  Service* service = speech_rux_->GetService(type_);
  std::lock_guard<std::mutex> lock(service_mutex_);
  service_ = service;
  return service != nullptr;
}

bool OnlineRecognizerHelper::InvokeService() {
  // Each result is stored before they are combined, so a failure does not skip the later steps:
  // the stop is sent even when the start or the feeding failed.
  const bool set = InvokeSetParamService();
  const bool started = InvokeStartService();
  const bool fed = InvokeFeedSpeech();
  const bool stopped = InvokeStopService();
  return set && started && fed && stopped;
}

bool OnlineRecognizerHelper::InvokeSetParamService() {
  // The callback object was attached to this helper when the session was
  // claimed.
  Parameter request(TARVEL_RUX_SET_PARAM);
  request.SetParam(TARVEL_RUX_CALLBACK, static_cast<CallBackBase*>(callback_));
  request.SetParam(TARVEL_RUX_REMOTE_START_SILENCE, remote_start_silence_);
  request.SetParam(TARVEL_RUX_REMOTE_END_SILENCE, remote_end_silence_);
  request.SetParam(TARVEL_RUX_ENABLE_CB_PARTIAL, enablePartial_);
  PrintErrorLine("InvokeSetParamService,  enablePartial_:" +
                 std::to_string(enablePartial_ ? 1 : 0));
  request.SetParam(TARVEL_RUX_ENABLE_CB_VOLUME, enableVolume_);
  PrintErrorLine("InvokeSetParamService,  enableVolume_:" + std::to_string(enableVolume_ ? 1 : 0));
  // Empty lists and an empty mode are left out of the request instead of being sent as empty
  // values.
  if (!partial_keywords_.empty()) {
    request.SetParam(TARVEL_RUX_PARTIAL_MATCH_KEYWORDS, partial_keywords_);
    PrintErrorLine("set partial_keywords_:" + std::to_string(partial_keywords_.size()));
  }
  if (!perfect_keywords_.empty()) {
    request.SetParam(TARVEL_RUX_PERFECT_MATCH_KEYWORDS, perfect_keywords_);
    PrintErrorLine("set perfect_keywords_:" + std::to_string(perfect_keywords_.size()));
  }
  if (!mode_.empty()) {
    request.SetParam(TARVEL_RUX_ONLINE_ASR_MODE, mode_);
    PrintErrorLine("set mode_:" + mode_);
  }
  const int code = ResultErrorCode(service_->Invoke(request));
  if (code != 0) {
    PrintErrorLine("Set parameter error: " + std::to_string(code));
    // The kept answer is UTF-8, while the host gets the same text in its own character set.
    g_last_answer.Set(kSetParamFailedText);
    callCSharp(-1, "SDK_INIT_ERROR", Utf8ToAnsi(kSetParamFailedText).c_str());
    return false;
  }
  return true;
}

bool OnlineRecognizerHelper::InvokeStartService() {
  const int code = ResultErrorCode(service_->Invoke(Parameter(TARVEL_RUX_START)));
  if (code != 0) {
    PrintErrorLine("Start error: " + std::to_string(code));
    g_last_answer.Set(kStartFailedText);
    callCSharp(-1, "SDK_INIT_ERROR", Utf8ToAnsi(kStartFailedText).c_str());
    return false;
  }
  return true;
}

// Takes mutex_, which is not recursive, so no caller may hold it.
bool OnlineRecognizerHelper::Done() {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

// Sends the audio in pieces of at most kFeedChunkBytes. With 1600 bytes known and the recorder
// ended, the pieces are 640, 640 and 320, and then fed equals known and the loop ends. While
// recording goes on, each piece is followed by a wait for the buffer to grow beyond `known`, which
// paces the feeding by the capture. After a stop the wait returns at once and the rest is sent
// without pauses.
bool OnlineRecognizerHelper::InvokeFeedSpeech() {
  Parameter request(TARVEL_RUX_FEED_SPEECH);
  size_t fed = 0;
  size_t known = CapturedSize();
  std::string chunk;
  while (fed < known) {
    // A session that ended before the audio did is no failure; the remaining bytes are simply not
    // sent.
    if (Done()) return true;
    const size_t length = std::min(kFeedChunkBytes, known - fed);
    {
      MutexLock lock(&g_capture_mutex);
      // The piece is copied out because the recorder may move the buffer's memory as soon as the
      // mutex is released.
      chunk.assign(g_capture_buffer, fed, length);
    }
    request.SetParam(TARVEL_RUX_AUDIO_BUF, Buf(&chunk[0], chunk.size()));
    // No lock is held here: the service may call back on this thread.
    const int code = ResultErrorCode(service_->Invoke(request));
    if (code != 0) {
      PrintErrorLine("Error: service->Invoke: " + std::to_string(code));
      return false;
    }
    known = WaitForMoreAudio(known, [this] { return Done(); });
    fed += length;
  }
  return true;
}

bool OnlineRecognizerHelper::ReleaseService() {
  // A session that timed out does not make this fail: its error goes to the callback, and the
  // result tells only whether the service was given back.
  if (!WaitForSessionEnd()) EndSessionThatWentQuiet();
  return GiveBackService();
}

bool OnlineRecognizerHelper::WaitForSessionEnd() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is tested before sleeping, so an end that came during the feeding returns at
  // once. False means the time ran out with done_ still unset.
  return cond_.wait_for(lock, std::chrono::milliseconds(g_session_end_wait_ms),
                        [this] { return done_; });
}

void OnlineRecognizerHelper::EndSessionThatWentQuiet() {
  PrintErrorLine("No end of the session within " + std::to_string(g_session_end_wait_ms) +
                 " ms of the end signal: cancelling it");
  // InvokeHeld instead of CancelHeld, which would call Notify: Done would then be true below and
  // the network error would not be reported.
  InvokeHeld(TARVEL_RUX_CANCEL, "Invoke TARVEL_RUX_CANCEL error: ");
  // The end may have come while the cancel was on its way.
  if (Done()) return;
  // Reported as the session's own errors are, which also marks its end.
  Parameter error(TARVEL_RUX_CB_INTENT);
  error.SetParam(TARVEL_RUX_CB_TYPE, TARVEL_RUX_CB_ERROR);
  error.SetParam(TARVEL_RUX_ERROR_CODE, TARVEL_RUX_ERR_NETWORK_ERROR);
  callback_->CallBack(error);
}

bool OnlineRecognizerHelper::GiveBackService() {
  Service* service = nullptr;
  {
    std::unique_lock<std::mutex> lock(service_mutex_);
    // From here on a stop or cancel finds no service; those under way end
    // first. None of them waits for this thread.
    service = service_;
    // Cleared before the wait, so that no new user can be counted while it lasts. The wait
    // releases the mutex, which the destructor of ServiceUse needs to count down.
    service_ = nullptr;
    service_unused_.wait(lock, [this] { return service_users_ == 0; });
  }
  // Called with no lock held, from a local copy of the pointer. A failed release puts the pointer
  // back, so that stop and cancel find the service again.
  if (!speech_rux_->ReleaseService(service)) {
    {
      std::lock_guard<std::mutex> lock(service_mutex_);
      service_ = service;
    }
    std::printf("Failed releasing service %s\n", type_.c_str());
    std::fflush(stdout);
    return false;
  }
  return true;
}

bool OnlineRecognizerHelper::ReleaseEnv() { return speech_rux_->Cleanup(); }

std::string OnlineRecognizerHelper::GetType() const { return type_; }

void OnlineRecognizerHelper::SetType(const std::string& name) {
  type_ = "TARVEL_RUX_ONLINE_" + name;
}

void OnlineRecognizerHelper::ShowUsage(const std::string&) { PrintErrorLine("Usage: "); }

void OnlineRecognizerHelper::Notify() {
  // Notifying under the lock keeps the waiter from going on until this call has finished with
  // cond_. done_ stays set until the next claimed session clears it.
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = true;
  cond_.notify_all();
}

}  // namespace rux
}  // namespace tarvel
