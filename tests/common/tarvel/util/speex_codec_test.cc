/*
 * Exercises the Speex wrapper in both directions: frame sizes, encoded lengths, error codes and
 * the quality of a full round trip. A SpeexCodec is fixed as encoder or decoder when built, and
 * its input and output sizes swap with that choice, samples on one side and bytes on the other.
 * Encode returns the bytes written and Decode a status, with kFailed for unusable arguments from
 * either. Codec state carries over from frame to frame, so tests that compare bytes start from
 * fresh objects and the round trip keeps one pair throughout.
 */
#include "common/tarvel/util/speex_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/synthetic_speech.h"

namespace tarvel {
namespace {

using testing::RecordTexts;
using testing::StderrCapture;

TEST(SpeexCodecTest, FrameSizesFollowModeQualityAndDirection) {
  // Mode 0 takes 160 samples a frame and mode 1 takes 320, which is 20 ms at 8000 and 16000
  // samples a second. Quality changes just the byte count.
  struct Case {
    int mode, quality;
    bool decoder;
    int input, output;
  } cases[] = {
      {1, 8, false, 320, 70}, {1, 8, true, 70, 320},  {0, 0, false, 160, 6},
      {0, 10, true, 62, 160}, {1, 0, false, 320, 10}, {1, 10, false, 320, 106},
      {0, 4, false, 160, 20},
  };
  for (const Case& c : cases) {
    SpeexCodec codec(c.mode, c.quality, c.decoder);
    EXPECT_EQ(codec.GetInputFrameSize(), c.input) << c.mode << "/" << c.quality;
    EXPECT_EQ(codec.GetOutputFrameSize(), c.output) << c.mode << "/" << c.quality;
  }
}

// The table's byte counts are the real frame lengths of the library at every
// quality.
TEST(SpeexCodecTest, EncodedFrameMatchesTableAtEveryQuality) {
  for (int mode : {0, 1}) {
    for (int quality = 0; quality <= 10; ++quality) {
      SpeexCodec encoder(mode, quality, false);
      std::vector<int16_t> pcm = testing::SyntheticSpeech(mode == 1 ? 16000 : 8000, 0.2);
      // Large enough for the longest frame in these modes, 106 bytes at mode 1 and quality 10, so
      // no length is cut by the capacity.
      char frame[200];
      int frame_samples = encoder.GetInputFrameSize();
      // Encode gets no sample count and reads a whole frame, so a shorter rest at the end must be
      // left out.
      for (size_t at = 0; at + frame_samples <= pcm.size(); at += frame_samples) {
        ASSERT_EQ(encoder.Encode(&pcm[at], frame, sizeof(frame)), encoder.GetOutputFrameSize())
            << "mode " << mode << " quality " << quality;
      }
    }
  }
}

TEST(SpeexCodecTest, SilenceFrameIsSeventyBytes) {
  SpeexCodec encoder(1, 8, false);
  std::vector<int16_t> silence(320, 0);
  char frame[200];
  // Silence takes as many bytes as speech at this setting, so readers can rely on a fixed frame
  // length.
  EXPECT_EQ(encoder.Encode(silence.data(), frame, sizeof(frame)), 70);
}

TEST(SpeexCodecTest, SmallCapacityTruncatesFrame) {
  SpeexCodec encoder(1, 8, false);
  std::vector<int16_t> silence(320, 0);
  char frame[80] = {};
  // A marker just past the 10 bytes allowed: it would change if the encoder wrote the whole
  // 70-byte frame.
  frame[10] = 'x';
  EXPECT_EQ(encoder.Encode(silence.data(), frame, 10), 10);
  EXPECT_EQ(frame[10], 'x');
  EXPECT_EQ(encoder.Encode(silence.data(), frame, -1), SpeexCodec::kFailed);
}

TEST(SpeexCodecTest, EncodeAtOffsetWritesAfterTheOffset) {
  // Two new encoders are needed because a second frame from the same one would depend on the first
  // and could differ.
  SpeexCodec plain(1, 8, false), shifted(1, 8, false);
  std::vector<int16_t> pcm = testing::SyntheticSpeech(16000, 0.02);
  char expected[70], output[100];
  std::string head(10, 'h');
  head.copy(output, 10);
  ASSERT_EQ(plain.Encode(pcm.data(), expected, 70), 70);
  ASSERT_EQ(shifted.Encode(pcm.data(), output, 10, 100), 70);
  EXPECT_EQ(std::string(output, 10), head);
  EXPECT_EQ(std::string(output + 10, 70), std::string(expected, 70));
  // An offset of 101 lies past the capacity of 100, and a negative one lies before the buffer;
  // both are refused.
  EXPECT_EQ(shifted.Encode(pcm.data(), output, 101, 100), SpeexCodec::kFailed);
  EXPECT_EQ(shifted.Encode(pcm.data(), output, -1, 100), SpeexCodec::kFailed);
}

TEST(SpeexCodecTest, EncoderLeavesInputUntouched) {
  SpeexCodec encoder(1, 8, false);
  const std::vector<int16_t> pcm = testing::SyntheticSpeech(16000, 0.02);
  std::vector<int16_t> copy = pcm;
  char frame[70];
  encoder.Encode(copy.data(), frame, sizeof(frame));
  EXPECT_EQ(copy, pcm);
}

TEST(SpeexCodecTest, DecodeReportsEndOfStreamAndCorruptStream) {
  SpeexCodec decoder(1, 8, true);
  std::vector<int16_t> pcm(320);
  // No data and length 0 means the end of the stream, status 1. A null pointer with a length of 70
  // is a failure instead.
  EXPECT_EQ(decoder.Decode(nullptr, 0, pcm.data()), 1);
  StderrCapture library_notices;
  std::string terminator(70, '\x7F');  // the narrowband end-of-stream code first
  EXPECT_EQ(decoder.Decode(terminator.data(), 70, pcm.data()), 1);
  std::string garbage(70, '\xFF');  // claims more wideband layers than exist
  EXPECT_EQ(decoder.Decode(garbage.data(), 70, pcm.data()), 2);
}

TEST(SpeexCodecTest, MissingBuffersFail) {
  SpeexCodec encoder(1, 8, false), decoder(1, 8, true);
  std::vector<int16_t> pcm(320, 0);
  char frame[70] = {};
  EXPECT_EQ(encoder.Encode(nullptr, frame, 70), SpeexCodec::kFailed);
  EXPECT_EQ(encoder.Encode(pcm.data(), nullptr, 70), SpeexCodec::kFailed);
  EXPECT_EQ(decoder.Decode(nullptr, 70, pcm.data()), SpeexCodec::kFailed);
  EXPECT_EQ(decoder.Decode(frame, 70, nullptr), SpeexCodec::kFailed);
  EXPECT_EQ(decoder.Decode(frame, -1, pcm.data()), SpeexCodec::kFailed);
}

// The codec delays its output by its look-ahead, so the comparison takes the
// best-matching lag.
struct Match {
  // Starts at the lowest possible correlation, so the first lag with a higher one replaces it.
  double correlation = -1;
  double snr_db = 0;
  size_t lag = 0;
};

Match BestMatch(const std::vector<int16_t>& input, const std::vector<int16_t>& output) {
  Match best;
  // Tries delays of up to 479 samples, just under one and a half wideband frames or 30 ms at 16000
  // samples a second.
  for (size_t lag = 0; lag < 480; ++lag) {
    double xy = 0, xx = 0, yy = 0, error = 0;
    for (size_t i = 0; i + lag < output.size() && i < input.size(); ++i) {
      double x = input[i], y = output[i + lag];
      xy += x * y;
      xx += x * x;
      yy += y * y;
      error += (x - y) * (x - y);
    }
    double correlation = xy / std::sqrt(xx * yy);
    // If either signal is all zero over the overlap, the correlation is 0/0. That NaN compares
    // false, so the lag is passed over.
    if (correlation > best.correlation) {
      best.correlation = correlation;
      // The ratio belongs to the lag with the best correlation, not to the lag where the ratio
      // itself is highest. Error energy at a tenth of the input's gives 10 dB.
      best.snr_db = 10 * std::log10(xx / error);
      best.lag = lag;
    }
  }
  return best;
}

TEST(SpeexCodecTest, WidebandRoundTripKeepsVoicedSignal) {
  SpeexCodec encoder(1, 8, false), decoder(1, 8, true);
  const std::vector<int16_t> input = testing::SyntheticSpeech(16000, 2.0);
  std::vector<int16_t> output;
  char frame[200];
  std::vector<int16_t> decoded(320);
  for (size_t at = 0; at + 320 <= input.size(); at += 320) {
    ASSERT_EQ(encoder.Encode(&input[at], frame, sizeof(frame)), 70);
    ASSERT_EQ(decoder.Decode(frame, 70, decoded.data()), 0);
    output.insert(output.end(), decoded.begin(), decoded.end());
  }
  Match match = BestMatch(input, output);
  EXPECT_GT(match.correlation, 0.9) << "lag " << match.lag;
  // 8 dB means that the error holds less than about 16 percent of the input's energy. Correlation
  // alone would miss a wrong volume, as it ignores scale.
  EXPECT_GT(match.snr_db, 8.0) << "lag " << match.lag;
}

TEST(SpeexCodecTest, RefusesUnknownModeOrQuality) {
  struct Case {
    int mode, quality;
    bool decoder;
    std::string record;
  } cases[] = {
      {2, 8, false, "Unsupported Speex codec settings: mode 2, quality 8"},
      {-1, 8, true, "Unsupported Speex codec settings: mode -1, quality 8"},
      {1, 11, false, "Unsupported Speex codec settings: mode 1, quality 11"},
      {0, -1, true, "Unsupported Speex codec settings: mode 0, quality -1"},
  };
  std::vector<int16_t> pcm(320, 0);
  char frame[200];
  for (const Case& c : cases) {
    StderrCapture capture;
    SpeexCodec codec(c.mode, c.quality, c.decoder);
    std::vector<std::string> lines = capture.Lines();
    EXPECT_EQ(RecordTexts(lines), std::vector<std::string>{c.record});
    ASSERT_EQ(lines.size(), 1u);
    // The record's first letter gives its severity, here an error.
    EXPECT_EQ(lines[0][0], 'E');
    // A refused codec is still an object that can be called: its sizes are 0 and both directions
    // return kFailed.
    EXPECT_EQ(codec.GetInputFrameSize(), 0);
    EXPECT_EQ(codec.GetOutputFrameSize(), 0);
    EXPECT_EQ(codec.Encode(pcm.data(), frame, sizeof(frame)), SpeexCodec::kFailed);
    EXPECT_EQ(codec.Decode(frame, 70, pcm.data()), SpeexCodec::kFailed);
  }
}

TEST(SpeexCodecTest, WrongDirectionIsRefused) {
  SpeexCodec encoder(1, 8, false), decoder(1, 8, true);
  std::vector<int16_t> pcm(320, 0);
  char frame[200] = {};
  EXPECT_EQ(encoder.Decode(frame, 70, pcm.data()), SpeexCodec::kFailed);
  EXPECT_EQ(decoder.Encode(pcm.data(), frame, sizeof(frame)), SpeexCodec::kFailed);
}

}  // namespace
}  // namespace tarvel
