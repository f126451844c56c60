#ifndef HOST_ALSA_PCM_DEVICE_H_
#define HOST_ALSA_PCM_DEVICE_H_

#include <alsa/asoundlib.h>

#include <atomic>
#include <string>

#include "host/pcm_device.h"

namespace tarvel {
namespace rux {

// A playback PCM of ALSA, opened by its name ("default", "null", "hw:0", ...).
class AlsaPcmDevice : public PcmDevice {
 public:
  explicit AlsaPcmDevice(std::string name);
  ~AlsaPcmDevice() override;
  AlsaPcmDevice(const AlsaPcmDevice&) = delete;
  AlsaPcmDevice& operator=(const AlsaPcmDevice&) = delete;

  bool Open(const PcmFormat& format) override;
  bool Write(const char* data, size_t length) override;
  bool StillPlaying() override;
  void Drop() override;
  bool Close() override;

 private:
  const std::string name_;
  snd_pcm_t* pcm_ = nullptr;
  size_t frame_bytes_ = 0;
  snd_pcm_uframes_t period_frames_ = 0;
  std::atomic<bool> dropped_{false};
};

// Whether the named playback PCM opens and reports what it is.
bool AlsaPcmReportsInfo(const std::string& name);

}  // namespace rux
}  // namespace tarvel

#endif  // HOST_ALSA_PCM_DEVICE_H_
