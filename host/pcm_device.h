#ifndef HOST_PCM_DEVICE_H_
#define HOST_PCM_DEVICE_H_

#include <cstddef>

namespace tarvel {
namespace rux {

// Linear PCM with interleaved samples.
struct PcmFormat {
  int channels;
  int samples_per_second;
  int bits_per_sample;

  int BytesPerFrame() const { return channels * bits_per_sample / 8; }
};

// What the player plays: 16 kHz mono 16-bit PCM.
constexpr PcmFormat kPlaybackFormat{1, 16000, 16};

// An audio output. One thread opens, writes, waits and closes it; Drop may
// come from another thread while it is open, never after Close.
class PcmDevice {
 public:
  virtual ~PcmDevice() = default;

  virtual bool Open(const PcmFormat& format) = 0;
  // Hands `length` bytes to the output piece by piece, blocking while it is
  // full, and lets it play. Ends early, with true, once Drop was called; a
  // trailing part frame is left out.
  virtual bool Write(const char* data, size_t length) = 0;
  // Whether audio handed over is still being played.
  virtual bool StillPlaying() = 0;
  // Stops playing at once and discards what is queued.
  virtual void Drop() = 0;
  virtual bool Close() = 0;
};

}  // namespace rux
}  // namespace tarvel

#endif  // HOST_PCM_DEVICE_H_
