#ifndef HOST_HOST_SETTINGS_H_
#define HOST_HOST_SETTINGS_H_

#include <atomic>
#include <string>

#include "common/tarvel/base/mutex.h"
#include "quenlo6/host_settings.h"

namespace tarvel {
namespace rux {

// A text that every read and write takes one lock for.
class LockedText {
 public:
  void Set(const std::string& text) {
    MutexLock lock(&mutex_);
    text_ = text;
  }
  void Clear() { Set(std::string()); }
  std::string Get() {
    MutexLock lock(&mutex_);
    return text_;
  }

 private:
  Mutex mutex_;
  std::string text_ GUARDED_BY(mutex_);
};

// The helpers' base directory: the SDK's base directory and the folder of
// "RecordData.wav", "TtsData.pcm", "asr_log.txt" and "tts_log.txt". Set by the
// host before a helper starts, so it takes no lock.
extern std::string g_config_path;
// Whether the helpers log to a file and the recorder keeps its WAV file.
extern std::atomic<bool> g_log_on;
// The last dialogue answer (UTF-8) or an error text, written by the
// recognition callbacks and spoken by the synthesis helper.
extern LockedText g_last_answer;

}  // namespace rux
}  // namespace tarvel

#endif  // HOST_HOST_SETTINGS_H_
