/*
 * Captures sound from an ALSA PCM in packets of whole frames. Open configures and starts the PCM,
 * Read waits for data and hands over up to 10 ms at a time, and Close stops it. `pcm_` is null
 * while the source is closed, and the methods test it to tell the two states apart.
 */
#include "host/alsa_capture_source.h"

#include <utility>

#include "host/alsa_hw_params.h"

namespace tarvel {
namespace rux {

namespace {

// One second of buffer, as the recorder's device buffer, read 10 ms at a time.
constexpr unsigned kBufferMicroseconds = 1000000;
constexpr unsigned kPacketMicroseconds = 10000;

}  // namespace

AlsaCaptureSource::AlsaCaptureSource(std::string name) : name_(std::move(name)) {}

AlsaCaptureSource::~AlsaCaptureSource() { Close(); }

bool AlsaCaptureSource::Open(const PcmFormat& format) {
  if (pcm_ != nullptr) return false;
  if (snd_pcm_open(&pcm_, name_.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) {
    pcm_ = nullptr;
    return false;
  }
  snd_pcm_uframes_t period_frames = 0;
  if (!SetAlsaHardwareParams(pcm_, format, kBufferMicroseconds, kPacketMicroseconds,
                             &period_frames) ||
      snd_pcm_start(pcm_) < 0) {
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    return false;
  }
  frame_bytes_ = static_cast<size_t>(format.BytesPerFrame());
  // 16000 frames a second over 10000 microseconds make 160 frames.
  packet_frames_ =
      static_cast<snd_pcm_uframes_t>(format.samples_per_second) * kPacketMicroseconds / 1000000;
  return true;
}

CaptureSource::ReadResult AlsaCaptureSource::Read(int timeout_ms, std::string* packet) {
  packet->clear();
  if (pcm_ == nullptr) return ReadResult::kFailed;
  int ready = snd_pcm_wait(pcm_, timeout_ms);
  if (ready == 0) return ReadResult::kTimedOut;
  packet->resize(packet_frames_ * frame_bytes_);
  // A failed wait is passed on as if the read had failed, so both go through the same recovery.
  snd_pcm_sframes_t frames = ready < 0 ? ready : snd_pcm_readi(pcm_, &(*packet)[0], packet_frames_);
  if (frames >= 0) {
    packet->resize(static_cast<size_t>(frames) * frame_bytes_);
    return ReadResult::kPacket;
  }
  packet->clear();
  if (frames == -EAGAIN) return ReadResult::kPacket;
  // An overrun loses what did not fit, then capture goes on; what cannot be
  // recovered ends it.
  if (snd_pcm_recover(pcm_, static_cast<int>(frames), 1) < 0) return ReadResult::kFailed;
  // Recovery from an overrun leaves the PCM prepared but not running. Without this start the next
  // wait would have no incoming data to wait for.
  if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED && snd_pcm_start(pcm_) < 0) {
    return ReadResult::kFailed;
  }
  return ReadResult::kPacket;
}

bool AlsaCaptureSource::Close() {
  if (pcm_ == nullptr) return true;
  bool stopped = snd_pcm_drop(pcm_) == 0;
  bool closed = snd_pcm_close(pcm_) == 0;
  pcm_ = nullptr;
  return stopped && closed;
}

}  // namespace rux
}  // namespace tarvel
