#ifndef SDK_RUX_UTILS_WAV_UTILS_H_
#define SDK_RUX_UTILS_WAV_UTILS_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tarvel {
namespace rux {

// Helpers for 16-bit PCM audio in WAV files; the writer gives the canonical
// 44-byte layout. Readers take the format and the PCM from the "fmt " and
// "data" chunks of a RIFF/WAVE file (a data chunk of size 0 in a file whose
// RIFF size does not fit its length, whose writer never filled the sizes in,
// runs to the end of the file), and otherwise the
// format fields at the canonical offsets and the PCM from byte 44 to the end.
// Only regular files are read.
constexpr size_t kWavHeaderSize = 44;

// The length of the file's audio in milliseconds; 0 when the file cannot be
// read, is shorter than a header, or its header gives no bytes per second.
double WavDurationMs(const std::string& path);

// The PCM of a WAV file (the data chunk, or everything after the canonical
// header) or of a headerless file (all of it). A WAV file too short for its
// header holds none.
bool ReadWav(const std::string& path, std::vector<char>* pcm);

// The PCM behind a 44-byte header for the given format.
void PcmToWav(const std::vector<char>& pcm, std::vector<char>* wav, int channels, int sample_rate,
              int bits_per_sample);

// Hands a file's PCM to a callback, at once or paced as if it were being
// recorded (16 kHz mono 16-bit audio).
class WavFeeder {
 public:
  using Callback = std::function<int(const char* data, size_t size)>;

  WavFeeder(int interval_ms, const std::string& path, Callback callback);

  // Chunks of one interval of audio with a sleep of one interval between
  // them; gives the bytes of the chunks as if the last one were full. With an
  // interval of no time, everything goes in one chunk.
  int FeedInRealTime();
  // One call with all the PCM; gives the callback's result.
  int FeedAll();

 private:
  const int interval_ms_;
  std::vector<char> pcm_;
  Callback callback_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_UTILS_WAV_UTILS_H_
