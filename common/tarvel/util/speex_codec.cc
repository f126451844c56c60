/*
 * Wraps one libspeex encoder or decoder behind fixed frame sizes, worked out once in the
 * constructor from mode, quality and direction. A failed setup leaves state_ null, which Encode
 * and Decode check before they touch the library. Both pass their data through the shared bits_
 * buffer, while the history between frames lives in state_.
 */
#include "common/tarvel/util/speex_codec.h"

#include <speex/speex.h>

#include <cstring>

#include "common/tarvel/base/logging.h"

namespace tarvel {

namespace {

constexpr int kMaxQuality = 10;

// Bytes of one 20 ms frame at the bit rate of each quality.
constexpr int kFrameBytes[2][kMaxQuality + 1] = {
    {6, 10, 15, 20, 20, 28, 28, 38, 38, 46, 62},    // narrowband
    {10, 15, 20, 25, 32, 42, 52, 60, 70, 86, 106},  // wideband
};

}  // namespace

SpeexCodec::SpeexCodec(int mode, int quality, bool decoder) : decoder_(decoder ? 1 : 0) {
  // Initialised before the settings are checked, because the destructor destroys bits_ even after
  // a refused setup.
  speex_bits_init(&bits_);
  if ((mode != kNarrowband && mode != kWideband) || quality < 0 || quality > kMaxQuality) {
    LOG(ERROR) << "Unsupported Speex codec settings: mode " << mode << ", quality " << quality;
    return;
  }
  const SpeexMode* speex_mode = mode == kWideband ? &speex_wb_mode : &speex_nb_mode;
  // The mode picks the row: wideband at quality 8 gives 70 bytes per 20 ms frame, which is 28000
  // bits a second.
  int frame_bytes = kFrameBytes[mode][quality];
  int frame_samples = 0;
  if (decoder_ != 0) {
    state_ = speex_decoder_init(speex_mode);
    if (state_ == nullptr) {
      LOG(ERROR) << "Failed to create Speex decoder";
      return;
    }
    speex_decoder_ctl(state_, SPEEX_GET_FRAME_SIZE, &frame_samples);
    input_frame_size_ = frame_bytes;
    output_frame_size_ = frame_samples;
  } else {
    state_ = speex_encoder_init(speex_mode);
    if (state_ == nullptr) {
      LOG(ERROR) << "Failed to create Speex encoder";
      return;
    }
    speex_encoder_ctl(state_, SPEEX_SET_QUALITY, &quality);
    speex_encoder_ctl(state_, SPEEX_GET_FRAME_SIZE, &frame_samples);
    input_frame_size_ = frame_samples;
    output_frame_size_ = frame_bytes;
    frame_.resize(static_cast<size_t>(frame_samples));
  }
}

SpeexCodec::~SpeexCodec() {
  speex_bits_destroy(&bits_);
  if (state_ == nullptr) return;
  if (decoder_ != 0) {
    speex_decoder_destroy(state_);
  } else {
    speex_encoder_destroy(state_);
  }
}

int SpeexCodec::Encode(const int16_t* pcm, char* output, int capacity) {
  if (!IsUsable() || decoder_ != 0 || pcm == nullptr || output == nullptr || capacity < 0) {
    return kFailed;
  }
  std::memcpy(frame_.data(), pcm, frame_.size() * sizeof(int16_t));
  // Without the reset, the bits of earlier frames would be written out again ahead of this one.
  speex_bits_reset(&bits_);
  speex_encode_int(state_, frame_.data(), &bits_);
  return speex_bits_write(&bits_, output, capacity);
}

int SpeexCodec::Encode(const int16_t* pcm, char* output, int offset, int capacity) {
  // An offset equal to the capacity passes and leaves room for 0 bytes; offset 38 in a buffer of
  // 100 leaves 62.
  if (offset < 0 || offset > capacity) return kFailed;
  return Encode(pcm, output + offset, capacity - offset);
}

int SpeexCodec::Decode(const char* bytes, int count, int16_t* pcm) {
  if (!IsUsable() || decoder_ == 0 || count < 0 || (bytes == nullptr && count > 0) ||
      pcm == nullptr) {
    return kFailed;
  }
  speex_bits_read_from(&bits_, bytes, count);
  // The library returns 0 for a decoded frame and -1 for the end of the stream; its other codes
  // become 2.
  switch (speex_decode_int(state_, &bits_, pcm)) {
    case 0:
      return 0;
    case -1:
      return 1;
    default:
      return 2;
  }
}

}  // namespace tarvel
