/*
 * Turns 16-bit samples into a loudness ratio in one pass, taking the variance so that a constant
 * offset does not count as sound.
 */
#include "sdk/rux/utils/spl.h"

#include <cfloat>
#include <cmath>

namespace tarvel {
namespace rux {

namespace {

// 20 x log10(32768): the dB of a full-scale 16-bit signal.
constexpr float kFullScaleDb = 90.30999755859375f;
constexpr float kSilenceDb = -380.0f;

}  // namespace

float ComputeSoundLevel(const uint8_t* bytes, uint64_t offset, uint64_t count) {
  const uint64_t samples = count / 2;
  if (samples == 0) return 0;
  const uint8_t* pcm = bytes + offset;
  float sum = 0;
  float sum_of_squares = 0;
  for (uint64_t i = 0; i < samples; ++i) {
    const float sample = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    sum += sample;
    sum_of_squares += sample * sample;
  }
  const float mean = sum / samples;
  const float variance = sum_of_squares / samples - mean * mean;
  // Samples alternating between 1000 and -1000 give a variance of 1,000,000, so 60 dB and a result
  // of about 0.66. A variance of 0 has no logarithm and takes the floor, which fmax then raises to
  // 0.
  const float db = variance > FLT_MIN ? 10 * std::log10(variance) : kSilenceDb;
  return std::fmax(0.0f, db) / kFullScaleDb;
}

}  // namespace rux
}  // namespace tarvel
