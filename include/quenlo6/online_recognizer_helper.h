#ifndef QUENLO6_ONLINE_RECOGNIZER_HELPER_H_
#define QUENLO6_ONLINE_RECOGNIZER_HELPER_H_

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "quenlo6/export.h"
#include "quenlo6/parameter.h"
#include "quenlo6/service.h"
#include "quenlo6/speech_rux.h"

namespace tarvel {
namespace rux {

// The host's function for recognition events: code 0 reports an event, -1 an
// error; `type` is the event kind and `info` its text, both in the host's
// character set. Called on the SDK's threads.
extern "C" {
typedef void (*HostCallback)(int code, const char* type, const char* info);
}

// Runs one whole online recognition with a dialogue result from the
// microphone for a managed host: startRecognition records, sets up the SDK,
// feeds the audio as it comes, waits for the result and cleans up again. Every
// event reaches the host's function. One helper runs one session at a time,
// and one helper in the process at a time: a start while a session runs is
// refused. Progress goes to the console.
class QUENLO6_EXPORT OnlineRecognizerHelper {
 public:
  class RecognizerCallBack;

  OnlineRecognizerHelper();
  ~OnlineRecognizerHelper();
  OnlineRecognizerHelper(const OnlineRecognizerHelper&) = delete;
  OnlineRecognizerHelper& operator=(const OnlineRecognizerHelper&) = delete;

  // Silences in milliseconds (5000 and 1000 until set) and the switches of
  // partial-transcript and volume events (both off until set).
  void setRecognitionParams(int remote_start_silence, int remote_end_silence, bool enable_partial,
                            bool enable_volume);
  // Comma-separated keyword lists in the host's character set; with either
  // given the recognition runs in keyword mode, with neither in general mode.
  void setContext(const char* perfect, const char* partial);
  // One whole session; true when it ran to its end. While a session of any
  // helper runs (also when called from one of its callbacks) it returns false
  // at once, telling the host that the start failed, and leaves that session
  // alone.
  bool startRecognition();
  // The same, reporting to `callback`, a HostCallback.
  bool startRecognition(void* callback);
  // From another thread: ends the recording and sends the end signal, or
  // with `cancel` the cancel signal.
  bool stopRecognition(bool cancel);
  bool InvokeStopService();
  bool InvokeCancelService();
  // Hands one event to the host's function, when one is stored.
  void callCSharp(int code, const char* type, const char* info);
  // For a host to test its binding.
  int Add(int a, int b);
  void WriteMessage(int value, void* function);

 private:
  bool Run(int argc, char** argv);
  bool ParseCmdArgs(int argc, char** argv);
  bool InitEnv();
  bool GetService();
  bool InvokeService();
  bool InvokeSetParamService();
  bool InvokeStartService();
  bool InvokeFeedSpeech();
  bool ReleaseService();
  bool ReleaseEnv();
  std::string GetType() const;
  void SetType(const std::string& name);
  void ShowUsage(const std::string& program);
  void Notify();
  class ServiceUse;

  // Attaches this helper to the callback object for a session; false, after
  // telling `reply_to` that the start failed, while any session runs.
  bool ClaimSession(HostCallback reply_to);
  // The session of startRecognition once it is claimed.
  bool RunClaimedSession();
  // Gives the service back without waiting for the session's end, once no
  // stop or cancel uses it any more; false when the SDK refuses.
  bool GiveBackService();
  // Sends `intent` to the held service; true when none is held. `held`, when
  // given, tells whether one was.
  bool InvokeHeld(const std::string& intent, const char* error_text, bool* held = nullptr);
  bool CancelHeld();
  bool Done();
  // Waits, for a bounded time, until the session has delivered its end.
  bool WaitForSessionEnd();
  // Cancels a session that did not end in time and reports it to the host as
  // a network error of the session.
  void EndSessionThatWentQuiet();

  std::string config_dir_;
  Service* service_ = nullptr;  // written under service_mutex_
  std::string type_;
  bool done_ = false;  // guarded by mutex_
  int remote_start_silence_ = 5000;
  int remote_end_silence_ = 1000;
  bool enablePartial_ = false;
  bool enableVolume_ = false;
  std::mutex mutex_;
  std::condition_variable cond_;
  SpeechRux* speech_rux_ = nullptr;
  std::string mode_ = "general";
  std::vector<std::string> partial_keywords_;
  std::vector<std::string> perfect_keywords_;
  RecognizerCallBack* callback_ = nullptr;
  std::atomic<HostCallback> host_callback_{nullptr};
  // Guards service_ and service_users_. A stop or cancel, from any thread,
  // counts itself as a user while it invokes without the lock, so that a host
  // calling in from a callback never waits for a lock that a thread waiting
  // in the service holds; the service is given back only once unused.
  std::mutex service_mutex_;
  int service_users_ = 0;
  std::condition_variable service_unused_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // QUENLO6_ONLINE_RECOGNIZER_HELPER_H_
