/*
 * Plays PCM through ALSA in non-blocking mode. Open configures the PCM, Write feeds it at most one
 * period at a time and waits for room when the buffer is full, and Drop discards what is queued.
 * The atomic `dropped_` carries a drop into a Write loop that is still running. It stays set until
 * the next successful Open, so later writes on the open device return true without playing.
 */
#include "host/alsa_pcm_device.h"

#include <algorithm>
#include <utility>

#include "host/alsa_hw_params.h"

namespace tarvel {
namespace rux {

namespace {

// How long one wait for room in the output lasts, so that a drop is seen soon.
constexpr int kRoomWaitMs = 100;
// 200 ms of buffer holds five periods of 40 ms when the PCM accepts both lengths.
constexpr unsigned kBufferMicroseconds = 200000;
constexpr unsigned kPeriodMicroseconds = 40000;

}  // namespace

AlsaPcmDevice::AlsaPcmDevice(std::string name) : name_(std::move(name)) {}

AlsaPcmDevice::~AlsaPcmDevice() { Close(); }

bool AlsaPcmDevice::Open(const PcmFormat& format) {
  if (pcm_ != nullptr || format.bits_per_sample != 16 || format.channels <= 0) return false;
  if (snd_pcm_open(&pcm_, name_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    pcm_ = nullptr;
    return false;
  }
  if (!SetAlsaHardwareParams(pcm_, format, kBufferMicroseconds, kPeriodMicroseconds,
                             &period_frames_)) {
    Close();
    return false;
  }
  frame_bytes_ = static_cast<size_t>(format.BytesPerFrame());
  dropped_ = false;
  return true;
}

bool AlsaPcmDevice::Write(const char* data, size_t length) {
  if (pcm_ == nullptr) return false;
  // Counts whole frames: 7 bytes of 16-bit mono are 3 frames, and the odd byte is not played.
  snd_pcm_uframes_t frames_left = length / frame_bytes_;
  while (frames_left > 0) {
    if (dropped_) return true;
    snd_pcm_sframes_t written = snd_pcm_writei(pcm_, data, std::min(frames_left, period_frames_));
    if (written >= 0) {
      data += static_cast<size_t>(written) * frame_bytes_;
      frames_left -= static_cast<snd_pcm_uframes_t>(written);
      continue;
    }
    int error = static_cast<int>(written);
    // snd_pcm_wait gives 1 for room, 0 for a timeout and a negative value for an error. The min
    // folds the first two into 0, which sends the loop round again.
    if (error == -EAGAIN) error = std::min(snd_pcm_wait(pcm_, kRoomWaitMs), 0);
    if (error == 0 || dropped_) continue;
    // An underrun or a suspend is recovered; what stays is a failure.
    if (snd_pcm_recover(pcm_, error, 1) < 0) return dropped_.load();
  }
  // Output shorter than the start threshold would never start on its own.
  if (!dropped_ && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
  return true;
}

bool AlsaPcmDevice::StillPlaying() {
  if (pcm_ == nullptr) return false;
  snd_pcm_state_t state = snd_pcm_state(pcm_);
  if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_DRAINING) return false;
  snd_pcm_sframes_t delay = 0;
  // A running PCM counts as playing only while frames are still queued ahead of the output.
  return snd_pcm_delay(pcm_, &delay) == 0 && delay > 0;
}

void AlsaPcmDevice::Drop() {
  // The flag goes first: a write that fails because of the drop must already find it set, or it
  // would recover the PCM and play on.
  dropped_ = true;
  if (pcm_ != nullptr) snd_pcm_drop(pcm_);
}

bool AlsaPcmDevice::Close() {
  if (pcm_ == nullptr) return true;
  int result = snd_pcm_close(pcm_);
  pcm_ = nullptr;
  return result == 0;
}

bool AlsaPcmReportsInfo(const std::string& name) {
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    return false;
  }
  snd_pcm_info_t* info = nullptr;
  bool reported = snd_pcm_info_malloc(&info) == 0 && snd_pcm_info(pcm, info) == 0;
  snd_pcm_info_free(info);
  snd_pcm_close(pcm);
  return reported;
}

}  // namespace rux
}  // namespace tarvel
