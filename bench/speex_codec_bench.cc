// Encoding and decoding 10 s of speech-like audio through SpeexCodec against
// the same libspeex calls made directly, to price the wrapper.
#include <benchmark/benchmark.h>
#include <speex/speex.h>

#include <cstdint>
#include <vector>

#include "bench/paired_comparison.h"
#include "common/tarvel/util/speex_codec.h"
#include "tests/support/synthetic_speech.h"

namespace {

constexpr int kSampleRate = 16000;
constexpr int kQuality = 8;
// 320 samples at 16000 Hz are 20 ms of audio, the length of one wideband Speex frame, so each loop
// step below codes exactly one frame.
constexpr size_t kFrameSamples = 320;
constexpr int kMaxFrameBytes = 200;

class WrapperRoundTrip {
 public:
  explicit WrapperRoundTrip(const std::vector<int16_t>& pcm)
      : pcm_(pcm),
        encoder_(tarvel::SpeexCodec::kWideband, kQuality, false),
        decoder_(tarvel::SpeexCodec::kWideband, kQuality, true),
        decoded_(kFrameSamples) {}

  void operator()() {
    // The bound leaves out a tail shorter than a frame: 700 samples give frames at 0 and 320, and
    // the last 60 are not coded. DirectRoundTrip uses the same bound, so both sides do the same
    // amount of work.
    for (size_t at = 0; at + kFrameSamples <= pcm_.size(); at += kFrameSamples) {
      int bytes = encoder_.Encode(&pcm_[at], frame_, kMaxFrameBytes);
      benchmark::DoNotOptimize(decoder_.Decode(frame_, bytes, decoded_.data()));
    }
  }

 private:
  // Held by reference, so the samples must outlive this object.
  const std::vector<int16_t>& pcm_;
  tarvel::SpeexCodec encoder_;
  tarvel::SpeexCodec decoder_;
  char frame_[kMaxFrameBytes];
  std::vector<int16_t> decoded_;
};

class DirectRoundTrip {
 public:
  explicit DirectRoundTrip(const std::vector<int16_t>& pcm)
      : pcm_(pcm),
        encoder_(speex_encoder_init(&speex_wb_mode)),
        decoder_(speex_decoder_init(&speex_wb_mode)),
        decoded_(kFrameSamples) {
    // The control call takes its value through a pointer, so the constant needs a variable with an
    // address.
    int quality = kQuality;
    speex_encoder_ctl(encoder_, SPEEX_SET_QUALITY, &quality);
    speex_bits_init(&encoder_bits_);
    speex_bits_init(&decoder_bits_);
  }
  ~DirectRoundTrip() {
    speex_bits_destroy(&encoder_bits_);
    speex_bits_destroy(&decoder_bits_);
    speex_encoder_destroy(encoder_);
    speex_decoder_destroy(decoder_);
  }
  // The object owns raw libspeex handles that its destructor frees; a copy would free them a
  // second time.
  DirectRoundTrip(const DirectRoundTrip&) = delete;
  DirectRoundTrip& operator=(const DirectRoundTrip&) = delete;

  void operator()() {
    for (size_t at = 0; at + kFrameSamples <= pcm_.size(); at += kFrameSamples) {
      // Empties the bits of the previous frame; without this each encode would append to them and
      // the written packet would grow.
      speex_bits_reset(&encoder_bits_);
      speex_encode_int(encoder_, &pcm_[at], &encoder_bits_);
      int bytes = speex_bits_write(&encoder_bits_, frame_, kMaxFrameBytes);
      speex_bits_read_from(&decoder_bits_, frame_, bytes);
      benchmark::DoNotOptimize(speex_decode_int(decoder_, &decoder_bits_, decoded_.data()));
    }
  }

 private:
  std::vector<int16_t> pcm_;  // the library's encode call takes writable samples
  void* encoder_;
  void* decoder_;
  SpeexBits encoder_bits_;
  SpeexBits decoder_bits_;
  char frame_[kMaxFrameBytes];
  std::vector<int16_t> decoded_;
};

void BM_SpeexCodecOverDirectLibspeex(benchmark::State& state) {
  // Static, so the speech is synthesized once even when the benchmark library calls this function
  // several times, and it outlives the reference WrapperRoundTrip keeps.
  static const std::vector<int16_t> ten_seconds =
      tarvel::testing::SyntheticSpeech(kSampleRate, 10.0);
  // Both codec pairs are built before RunPaired, so neither callable includes set-up, and codec
  // state carries over from one pass to the next on both sides.
  WrapperRoundTrip wrapper(ten_seconds);
  DirectRoundTrip direct(ten_seconds);
  tarvel::bench::RunPaired(
      state, [&] { wrapper(); }, [&] { direct(); });
}

BENCHMARK(BM_SpeexCodecOverDirectLibspeex)->Unit(benchmark::kMillisecond);

}  // namespace
