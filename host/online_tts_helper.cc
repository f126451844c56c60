#include "host/online_tts_helper.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/tarvel/base/logging.h"
#include "host/code_page.h"
#include "host/helper_support.h"
#include "host/host_settings.h"
#include "host/pcm_player.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/host_boundary.h"

namespace tarvel {
namespace rux {

std::string g_tts_pcm_path;

namespace {

const char kServiceType[] = "TARVEL_RUX_ONLINE_TTS";
const char kDefaultLanguage[] = "Mandarin";
const char kDefaultSpeaker[] = "mirel";
const char kVoiceSuffix[] = "_lpcnet";
const char kApology[] = "对不起，没有听清楚哦";
// 20 ms of 16 kHz mono 16-bit PCM.
constexpr size_t kReadBlockBytes = 640;

// Creates or truncates the dump for binary writing. Opened without waiting,
// so that a FIFO in its place cannot block the run for a reader, and only a
// regular file is taken; null with the reason in `error` otherwise.
std::FILE* OpenDumpFile(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  auto fail = [fd, error](const std::string& reason) -> std::FILE* {
    *error = reason;
    ::close(fd);
    return nullptr;
  };
  struct stat info;
  if (::fstat(fd, &info) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) return fail(std::strerror(errno));
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) return fail(std::strerror(errno));
  return file;
}

}  // namespace

OnlineTtsHelper::OnlineTtsHelper() = default;

OnlineTtsHelper::~OnlineTtsHelper() = default;

// Hands out one object, made on the first call, and wipes the text and voice settings left in it.
// SetTtsParas therefore has to follow the last GetInstance before a start; another GetInstance in
// between brings the defaults back.
OnlineTtsHelper* OnlineTtsHelper::GetInstance() {
  return CallFromHost<OnlineTtsHelper*>("OnlineTtsHelper::GetInstance", nullptr, [] {
    static OnlineTtsHelper instance;
    std::lock_guard<std::mutex> lock(instance.mutex_);
    instance.ttsContent_.clear();
    instance.language_.clear();
    instance.speaker_.clear();
    instance.speed_.clear();
    instance.stop_ = false;
    return &instance;
  });
}

void OnlineTtsHelper::SetTtsParas(const char* language, const char* speaker, const char* speed) {
  CallFromHost("OnlineTtsHelper::SetTtsParas", false, [&] {
    std::string voice = TextOrEmpty(speaker);
    // "abc" becomes "abc_lpcnet", and a name that already contains the suffix stays as it is. An
    // empty name stays empty, which makes InvokeSetParams send kDefaultSpeaker without a suffix.
    if (!voice.empty() && voice.find(kVoiceSuffix) == std::string::npos) voice += kVoiceSuffix;
    std::lock_guard<std::mutex> lock(mutex_);
    language_ = TextOrEmpty(language);
    speaker_ = voice;
    speed_ = TextOrEmpty(speed);
    return true;
  });
}

bool OnlineTtsHelper::StartTts(const char* text) {
  bool idle = false;
  // Test and set are one atomic step, so of two threads starting together one gets through. The
  // refused call leaves the running text untouched.
  if (!running_.compare_exchange_strong(idle, true)) {
    LOG(WARNING) << "OnlineTtsHelper::StartTts refused: a synthesis is running";
    return false;
  }
  const bool spoken = CallFromHost("OnlineTtsHelper::StartTts", false, [&] {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ttsContent_ = TextOrEmpty(text);
    }
    // Clears the mark of an earlier StopTts, which would end the read loop before its first block.
    stop_ = false;
    return Run(0, nullptr);
  });
  // Placed after the host call rather than in Run, so that every early return of Run also opens
  // the way for the next start.
  running_ = false;
  return spoken;
}

bool OnlineTtsHelper::StopTts() {
  return CallFromHost("OnlineTtsHelper::StopTts", false, [this] {
    // Raised before the SDK is told to stop: a read that then returns finds it set, and the loop
    // does not begin another one.
    stop_ = true;
    StopPlayback();
    return InvokeStop();
  });
}

// What a failure must undo grows with the steps: nothing until InitEnv succeeds, then the SDK
// object, and after GetService the service too. A true result speaks for the synthesis; the
// outcome of playback is not part of it.
bool OnlineTtsHelper::Run(int argc, char** argv) {
  if (!ParseCmdArgs(argc, argv)) {
    PrintErrorLine("OnlineTtsHelper Error: ParseCmdArgs failed.");
    return false;
  }
  if (!InitEnv()) {
    PrintErrorLine("OnlineTtsHelper Error: InitEnv failed.");
    return false;
  }
  if (!GetService()) {
    PrintErrorLine("OnlineTtsHelper Error: GetService failed.");
    ReleaseEnv();
    return false;
  }
  // Every later failure gives the service back and ends the SDK object.
  auto fail = [this](const char* message) {
    PrintErrorLine(message);
    ReleaseService();
    ReleaseEnv();
    return false;
  };
  if (!InvokeSetParams()) return fail("OnlineTtsHelper Error: InvokeSetParams failed.");
  if (!InvokeStart()) return fail("OnlineTtsHelper Error: InvokeStartService failed.");
  if (!InvokeFeedText(ChooseText())) return fail("Error: InvokeFeedText failed.");
  if (!InvokeReadTtsData()) return fail("Error: InvokeReadTtsData failed.");
  if (!InvokeStop()) return fail("Error: InvokeStop failed.");
  if (!ReleaseService()) {
    PrintErrorLine("Error: ReleaseService failed.");
    ReleaseEnv();
    return false;
  }
  if (!ReleaseEnv()) {
    PrintErrorLine("Error: ReleaseEnv failed.");
    return false;
  }
  PlayTts(g_tts_pcm_path);
  return true;
}

bool OnlineTtsHelper::ParseCmdArgs(int, char**) {
  if (!HelperBaseDirUsable(g_config_path)) return false;
  config_dir_ = g_config_path;
  return true;
}

bool OnlineTtsHelper::InitEnv() {
  std::lock_guard<std::mutex> lock(mutex_);
  speech_rux_ = SpeechRux::MakeInstance();
  if (speech_rux_ == nullptr) {
    PrintErrorLine("Error: Failed obtaining SpeechRux instance");
    return false;
  }
  Parameter init(TARVEL_RUX_INIT);
  init.SetParam(TARVEL_RUX_BASE_DIR, config_dir_);
  init.SetParam(TARVEL_RUX_USER_HANDLE, static_cast<void*>(this));
  init.SetParam(TARVEL_RUX_LOG_LEVEL, 0);
  if (g_log_on) {
    init.SetParam(TARVEL_RUX_VLOG_LEVEL, 4);
    init.SetParam(TARVEL_RUX_LOG_FILE, g_config_path + "/tts_log.txt");
  } else {
    init.SetParam(TARVEL_RUX_VLOG_LEVEL, 0);
  }
  if (!speech_rux_->Init(init)) {
    // Run does not call ReleaseEnv when InitEnv fails, so the object is destroyed here.
    SpeechRux::DestroyInstance(speech_rux_);
    speech_rux_ = nullptr;
    return false;
  }
  return true;
}

bool OnlineTtsHelper::GetService() {
  std::lock_guard<std::mutex> lock(mutex_);
  service_ = speech_rux_->GetService(kServiceType);
  return service_ != nullptr;
}

// Callers hold mutex_, which keeps service_ from being given back during the call. A missing
// service counts as failure.
bool OnlineTtsHelper::InvokeSucceeds(const Parameter& request) {
  return service_ != nullptr && ResultErrorCode(service_->Invoke(request)) == 0;
}

bool OnlineTtsHelper::InvokeSetParams() {
  std::lock_guard<std::mutex> lock(mutex_);
  Parameter request(TARVEL_RUX_SET_PARAM);
  // Language and speaker are always sent, with defaults for empty ones; an empty speed is left out
  // of the request.
  request.SetParam(TARVEL_RUX_LANGUAGE, language_.empty() ? kDefaultLanguage : language_);
  request.SetParam(TARVEL_RUX_SPEAKER, speaker_.empty() ? kDefaultSpeaker : speaker_);
  if (!speed_.empty()) request.SetParam(TARVEL_RUX_SPEED, speed_);
  return InvokeSucceeds(request);
}

bool OnlineTtsHelper::InvokeStart() {
  std::lock_guard<std::mutex> lock(mutex_);
  return InvokeSucceeds(Parameter(TARVEL_RUX_START));
}

// Takes the host's text first, then the recognizer's last answer, then the apology. Only the
// host's text is converted, because the recognizer callback stores its answer as UTF-8.
std::string OnlineTtsHelper::ChooseText() {
  std::string content;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    content = ttsContent_;
  }
  if (!content.empty()) {
    std::fprintf(stderr, "ttsContent_:%s\n", content.c_str());
    std::fflush(stderr);
    return AnsiToUtf8(content);
  }
  std::string answer = g_last_answer.Get();
  if (!answer.empty()) return answer;
  return kApology;
}

bool OnlineTtsHelper::InvokeFeedText(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Parameter request(TARVEL_RUX_FEED_TEXT);
  request.SetParam(TARVEL_RUX_TEXT, text);
  return InvokeSucceeds(request);
}

bool OnlineTtsHelper::InvokeReadTtsData() {
  g_tts_pcm_path = g_config_path + "/TtsData.pcm";
  std::string error;
  std::FILE* dump = OpenDumpFile(g_tts_pcm_path, &error);
  if (dump == nullptr) {
    std::fprintf(stderr, "Can't dump pcm: %s", error.c_str());
    std::fflush(stderr);
    return false;
  }
  std::vector<char> block(kReadBlockBytes);
  Parameter request(TARVEL_RUX_READ);
  request.SetParam(TARVEL_RUX_AUDIO_BUF, Buf(block.data(), block.size()));
  // Only this thread gives the service back, so it stays valid while a read
  // waits without the lock, which StopTts needs to end that wait.
  Service* service = service_;
  bool ok = true;
  while (!stop_) {
    Parameter result = service->Invoke(request);
    if (ResultErrorCode(result) != 0) {
      std::printf(" Invoke read tts data failed.\n");
      std::fflush(stdout);
      ok = false;
      break;
    }
    int size = result.GetParam(TARVEL_RUX_TTS_READ_SIZE).AsInt();
    if (size < 0) break;
    std::fwrite(block.data(), 1, std::min(static_cast<size_t>(size), block.size()), dump);
  }
  std::fclose(dump);
  return ok;
}

bool OnlineTtsHelper::InvokeStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  // With no service there is nothing to stop, which counts as success. StopTts gets here this way
  // during playback, when Run has already released the service.
  if (service_ == nullptr) return true;
  bool stopped = InvokeSucceeds(Parameter(TARVEL_RUX_STOP));
  std::printf(" Invoke stop tts:%d\n", stopped ? 1 : 0);
  std::fflush(stdout);
  return stopped;
}

bool OnlineTtsHelper::ReleaseService() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!speech_rux_->ReleaseService(service_)) {
    PrintErrorLine(std::string("Failed releasing service ") + kServiceType);
    return false;
  }
  service_ = nullptr;
  return true;
}

// Works with or without an SDK object. service_ is cleared as well, even after a failed
// ReleaseService, because it came from the object destroyed here.
bool OnlineTtsHelper::ReleaseEnv() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (speech_rux_ != nullptr) {
    speech_rux_->Cleanup();
    SpeechRux::DestroyInstance(speech_rux_);
  }
  speech_rux_ = nullptr;
  service_ = nullptr;
  return true;
}

void OnlineTtsHelper::PlayTts(const std::string& path) { PlayPcmFile(path); }

}  // namespace rux
}  // namespace tarvel
