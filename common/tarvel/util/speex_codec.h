#ifndef COMMON_TARVEL_UTIL_SPEEX_CODEC_H_
#define COMMON_TARVEL_UTIL_SPEEX_CODEC_H_

#include <speex/speex_bits.h>

#include <cstdint>
#include <vector>

namespace tarvel {

// One Speex encoder or decoder for 16-bit PCM, one frame per call. The state
// carries the codec's history from frame to frame, so one object serves one
// audio stream. Not locked; one thread at a time.
//
// A mode other than 0 (narrowband) or 1 (wideband), or a quality outside
// 0..10, is refused with an ERROR record: the frame sizes are then 0 and
// Encode and Decode return kFailed. They also fail, without a record, on an
// encoder asked to decode or a decoder asked to encode, and on missing buffers.
class SpeexCodec {
 public:
  static constexpr int kNarrowband = 0;
  static constexpr int kWideband = 1;
  static constexpr int kFailed = -1;

  SpeexCodec(int mode, int quality, bool decoder);
  ~SpeexCodec();
  SpeexCodec(const SpeexCodec&) = delete;
  SpeexCodec& operator=(const SpeexCodec&) = delete;

  // Encoder: PCM samples per frame; decoder: encoded bytes per frame.
  int GetInputFrameSize() const { return input_frame_size_; }
  // Encoder: encoded bytes per frame; decoder: PCM samples per frame.
  int GetOutputFrameSize() const { return output_frame_size_; }

  // Encodes one frame of GetInputFrameSize() samples and writes at most
  // `capacity` bytes of it into `output` (a smaller capacity truncates the
  // frame). Returns the bytes written.
  int Encode(const int16_t* pcm, char* output, int capacity);
  // The same, writing at output + offset; `capacity` is that of the whole
  // output buffer, so at most capacity - offset bytes are written.
  int Encode(const int16_t* pcm, char* output, int offset, int capacity);

  // Decodes one frame from `count` bytes into GetOutputFrameSize() samples at
  // `pcm`. Returns 0 when decoded, 1 at the end of the stream, 2 for a corrupt
  // stream or any other failure of the library.
  int Decode(const char* bytes, int count, int16_t* pcm);

 private:
  bool IsUsable() const { return state_ != nullptr; }

  int decoder_;
  SpeexBits bits_;
  void* state_ = nullptr;
  int input_frame_size_ = 0;
  int output_frame_size_ = 0;
  // The library's encode call takes a writable frame; the caller's stays
  // untouched.
  std::vector<int16_t> frame_;
};

}  // namespace tarvel

#endif  // COMMON_TARVEL_UTIL_SPEEX_CODEC_H_
