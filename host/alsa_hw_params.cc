/*
 * Negotiates the hardware format of an ALSA PCM, for capture and playback alike. It starts from
 * the full range of configurations the PCM offers, narrows it step by step and installs what is
 * left. Format, channels and rate are demands; buffer and period lengths are wishes.
 */
#include "host/alsa_hw_params.h"

#include <algorithm>
#include <memory>

namespace tarvel {
namespace rux {

namespace {

// Lets unique_ptr free the structure on each return path after its allocation.
struct HwParamsDeleter {
  void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
};

}  // namespace

bool SetAlsaHardwareParams(snd_pcm_t* pcm, const PcmFormat& format, unsigned buffer_microseconds,
                           unsigned period_microseconds, snd_pcm_uframes_t* period_frames) {
  if (format.bits_per_sample != 16 || format.channels <= 0) return false;
  snd_pcm_hw_params_t* raw = nullptr;
  if (snd_pcm_hw_params_malloc(&raw) < 0) return false;
  std::unique_ptr<snd_pcm_hw_params_t, HwParamsDeleter> params(raw);
  if (snd_pcm_hw_params_any(pcm, raw) < 0 ||
      snd_pcm_hw_params_set_access(pcm, raw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm, raw, SND_PCM_FORMAT_S16_LE) < 0 ||
      snd_pcm_hw_params_set_channels(pcm, raw, format.channels) < 0 ||
      snd_pcm_hw_params_set_rate(pcm, raw, format.samples_per_second, 0) < 0) {
    return false;
  }
  // Sizes the PCM cannot take are left to its own choice.
  snd_pcm_hw_params_set_buffer_time_near(pcm, raw, &buffer_microseconds, nullptr);
  snd_pcm_hw_params_set_period_time_near(pcm, raw, &period_microseconds, nullptr);
  if (snd_pcm_hw_params(pcm, raw) < 0) return false;
  *period_frames = 0;
  // Read after installing, when the choice is final. The floor of 1 keeps AlsaPcmDevice::Write,
  // which caps each write at the period, from asking for zero frames without end.
  snd_pcm_hw_params_get_period_size(raw, period_frames, nullptr);
  *period_frames = std::max<snd_pcm_uframes_t>(*period_frames, 1);
  return true;
}

}  // namespace rux
}  // namespace tarvel
