#ifndef QUENLO6_ONLINE_TTS_HELPER_H_
#define QUENLO6_ONLINE_TTS_HELPER_H_

#include <atomic>
#include <mutex>
#include <string>

#include "quenlo6/export.h"
#include "quenlo6/service.h"
#include "quenlo6/speech_rux.h"

namespace tarvel {
namespace rux {

// Speaks a text for a managed host with one call: StartTts synthesises it
// into "TtsData.pcm" in the helpers' base directory through a fresh SDK
// object, then plays that file and returns when playback has ended. Texts
// are in the host's character set; null is taken as empty. Progress goes to
// the console.
class QUENLO6_EXPORT OnlineTtsHelper {
 public:
  // The single instance. Every call also forgets the parameters set and
  // clears the stop flag.
  static OnlineTtsHelper* GetInstance();

  // Empty texts mean the defaults (language "Mandarin", voice "mirel", the
  // server's speed). A voice without "_lpcnet" gets it appended.
  void SetTtsParas(const char* language, const char* speaker, const char* speed);
  // Speaks `text`; when it is empty, the last dialogue answer of the
  // recognition helper, or else an apology. True when everything up to
  // playback succeeded. One run at a time: while one runs, another call
  // answers false at once and leaves the running one alone.
  bool StartTts(const char* text);
  // From any thread: ends the reading of a running synthesis and its
  // playback.
  bool StopTts();

  OnlineTtsHelper(const OnlineTtsHelper&) = delete;
  OnlineTtsHelper& operator=(const OnlineTtsHelper&) = delete;

 private:
  OnlineTtsHelper();
  ~OnlineTtsHelper();

  bool Run(int argc, char** argv);
  bool ParseCmdArgs(int argc, char** argv);
  bool InitEnv();
  bool GetService();
  bool InvokeSetParams();
  bool InvokeStart();
  bool InvokeFeedText(const std::string& text);
  bool InvokeReadTtsData();
  bool InvokeStop();
  bool ReleaseService();
  bool ReleaseEnv();
  void PlayTts(const std::string& path);
  // The text to speak, in UTF-8.
  std::string ChooseText();
  // Whether `request` on the held service gives error code 0; the caller
  // holds the lock.
  bool InvokeSucceeds(const Parameter& request);

  SpeechRux* speech_rux_ = nullptr;
  std::string config_dir_;
  Service* service_ = nullptr;
  std::string ttsContent_;
  std::string language_;
  std::string speaker_;
  std::string speed_;
  std::atomic<bool> stop_{false};
  // Set for the whole of a StartTts run.
  std::atomic<bool> running_{false};
  // Guards the parameter texts and the SDK object and service: held while
  // they are set, reset, released, and while a stop is invoked, never while
  // a read waits.
  std::mutex mutex_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // QUENLO6_ONLINE_TTS_HELPER_H_
