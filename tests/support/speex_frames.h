#ifndef TESTS_SUPPORT_SPEEX_FRAMES_H_
#define TESTS_SUPPORT_SPEEX_FRAMES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/tarvel/util/speex_codec.h"

namespace tarvel {
namespace testing {

// Wideband, quality 8: 320 samples in, 70 bytes out per frame.
constexpr int kSpeexFrameBytes = 70;
constexpr int kSpeexFrameSamples = 320;

// The PCM as wideband Speex frames, one after another; a last partial frame
// of PCM is left out.
inline std::string EncodeSpeexFrames(const std::vector<int16_t>& pcm) {
  SpeexCodec encoder(SpeexCodec::kWideband, 8, false);
  std::string frames;
  char frame[kSpeexFrameBytes * 2];
  for (size_t at = 0; at + kSpeexFrameSamples <= pcm.size(); at += kSpeexFrameSamples) {
    const int bytes = encoder.Encode(pcm.data() + at, frame, sizeof(frame));
    frames.append(frame, bytes);
  }
  return frames;
}

// Decodes whole frames with a fresh decoder into PCM bytes; stops at the
// first frame that does not decode.
inline std::string DecodeSpeexFrames(const std::string& frames) {
  SpeexCodec decoder(SpeexCodec::kWideband, 8, true);
  std::string pcm;
  int16_t samples[kSpeexFrameSamples];
  for (size_t at = 0; at + kSpeexFrameBytes <= frames.size(); at += kSpeexFrameBytes) {
    if (decoder.Decode(frames.data() + at, kSpeexFrameBytes, samples) != 0) break;
    pcm.append(reinterpret_cast<const char*>(samples), sizeof(samples));
  }
  return pcm;
}

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_SPEEX_FRAMES_H_
