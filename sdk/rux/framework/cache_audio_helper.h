#ifndef SDK_RUX_FRAMEWORK_CACHE_AUDIO_HELPER_H_
#define SDK_RUX_FRAMEWORK_CACHE_AUDIO_HELPER_H_

#include <memory>
#include <string>

#include "common/tarvel/base/mutex.h"
#include "common/tarvel/base/ring_buffer.h"
#include "sdk/rux/framework/intent_filter.h"

namespace tarvel {
namespace rux {

class SpeechRuxImpl;

// A hook that keeps the newest pre_ms of the audio of one intent's requests
// and, on Dump(), writes it to a raw PCM file followed by the next post_ms of
// audio (at 16 kHz, 16-bit mono: 32 bytes a millisecond).
class CacheAudioHelper : public IntentFilter {
 public:
  CacheAudioHelper(int pre_ms, int post_ms, const std::string& intent);
  ~CacheAudioHelper() override;

  // Only with a pre-roll to keep.
  bool Match(const Parameter& request, const Parameter& result) override;
  void Handle(const Parameter& request, Parameter* result) override EXCLUDES(mutex_);

  // Takes the dump folder from the SDK object's settings and drops all kept
  // audio; a null object changes nothing.
  void Reset(SpeechRuxImpl* rux) EXCLUDES(mutex_);
  // Without a post-roll, writes the kept audio now and answers the file name;
  // with one, answers empty and writes the file once the post-roll is in.
  // Empty too when nothing is kept or the file cannot be written.
  std::string Dump(const std::string& prefix) EXCLUDES(mutex_);

 private:
  bool Cache(const Parameter& request) REQUIRES(mutex_);
  void Flush() REQUIRES(mutex_);
  static bool WriteFile(const std::string& path, const std::string& bytes);

  const std::unique_ptr<RingBuffer> pre_roll_;
  const std::unique_ptr<RingBuffer> post_roll_;
  // The pre-roll of a dump waiting for its post-roll; empty otherwise.
  const std::unique_ptr<RingBuffer> dump_;
  std::string dump_dir_ GUARDED_BY(mutex_) = "./";
  std::string pending_file_ GUARDED_BY(mutex_);
  Mutex mutex_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_CACHE_AUDIO_HELPER_H_
