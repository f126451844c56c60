#ifndef HOST_ALSA_CAPTURE_SOURCE_H_
#define HOST_ALSA_CAPTURE_SOURCE_H_

#include <alsa/asoundlib.h>

#include <string>

#include "host/capture_source.h"

namespace tarvel {
namespace rux {

// A capture PCM of ALSA, opened by its name ("default", "hw:0", ...), read in
// packets of 10 ms.
class AlsaCaptureSource : public CaptureSource {
 public:
  explicit AlsaCaptureSource(std::string name);
  ~AlsaCaptureSource() override;
  AlsaCaptureSource(const AlsaCaptureSource&) = delete;
  AlsaCaptureSource& operator=(const AlsaCaptureSource&) = delete;

  bool Open(const PcmFormat& format) override;
  ReadResult Read(int timeout_ms, std::string* packet) override;
  bool Close() override;

 private:
  const std::string name_;
  snd_pcm_t* pcm_ = nullptr;
  size_t frame_bytes_ = 0;
  snd_pcm_uframes_t packet_frames_ = 0;
};

}  // namespace rux
}  // namespace tarvel

#endif  // HOST_ALSA_CAPTURE_SOURCE_H_
