/*
 * Feeds hand-made 16-bit samples to the sound level function and checks its decibel scale, from 0
 * for silence to about 1 for a full-scale square wave, as well as how it treats the offset and the
 * byte count.
 */
#include "sdk/rux/utils/spl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace tarvel {
namespace rux {
namespace {

float Level(const std::vector<int16_t>& pcm, uint64_t extra_bytes = 0) {
  return ComputeSoundLevel(reinterpret_cast<const uint8_t*>(pcm.data()), 0,
                           pcm.size() * 2 + extra_bytes);
}

TEST(ComputeSoundLevelTest, RunsFromSilenceToAboutOneAtFullScale) {
  EXPECT_EQ(Level(std::vector<int16_t>(320, 0)), 0.0f);
  // A constant offset has no variance.
  EXPECT_EQ(Level(std::vector<int16_t>(320, 1000)), 0.0f);
  std::vector<int16_t> square(320);
  for (size_t i = 0; i < square.size(); ++i) square[i] = i % 2 ? 32767 : -32767;
  EXPECT_NEAR(Level(square), 1.0f, 0.001f);
  // Half the amplitude is 6 dB less.
  for (int16_t& sample : square) sample /= 2;
  // 32767 / 2 is 16383, and 6.02 of 90.31 dB leaves a level near 0.933.
  EXPECT_NEAR(Level(square), 1.0f - 6.0206f / 90.31f, 0.001f);
}

TEST(ComputeSoundLevelTest, ReadsWholeSamplesFromTheOffset) {
  const std::vector<int16_t> pcm = {0, 0, 3000, -3000};
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
  EXPECT_EQ(ComputeSoundLevel(bytes, 0, 1), 0.0f);
  EXPECT_EQ(ComputeSoundLevel(bytes, 0, 4), 0.0f);
  // A trailing odd byte is left out.
  EXPECT_EQ(ComputeSoundLevel(bytes, 4, 4), ComputeSoundLevel(bytes, 4, 3 + 2));
  // A swing of 3000 is about 69.5 dB, and 69.5 / 90.31 gives 0.77. Ignoring the offset would read
  // the two zeros and give 0.
  EXPECT_GT(ComputeSoundLevel(bytes, 4, 4), 0.7f);
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
