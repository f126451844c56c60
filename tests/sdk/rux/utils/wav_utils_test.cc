#include "sdk/rux/utils/wav_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/returns_within.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace rux {
namespace {

using tarvel::testing::RecordTexts;
using tarvel::testing::StderrCapture;

void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes that differ along the buffer, so that a shifted copy shows.
std::vector<char> Pcm(size_t size) {
  std::vector<char> pcm(size);
  for (size_t i = 0; i < size; ++i) pcm[i] = static_cast<char>(i * 7 + 1);
  return pcm;
}

// Reads `size` bytes, at most 4, as a little-endian number: each later byte moves up by another 8
// bits, so 0x80 0x3e gives 16000. The cast to an unsigned byte keeps values from 0x80 up from
// being sign-extended over the higher bits.
uint32_t Field(const std::vector<char>& bytes, size_t offset, size_t size) {
  uint32_t value = 0;
  for (size_t i = 0; i < size; ++i)
    value |= uint32_t{static_cast<uint8_t>(bytes[offset + i])} << (8 * i);
  return value;
}

TEST(PcmToWavTest, WritesTheCanonicalHeader) {
  const std::vector<char> pcm = Pcm(100);
  // The old content must be replaced, not appended to: 44 header bytes and 100 of PCM make 144.
  std::vector<char> wav{'o', 'l', 'd'};
  PcmToWav(pcm, &wav, 1, 16000, 16);
  ASSERT_EQ(wav.size(), 144u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  // This size leaves out the 8 bytes up to and including itself: 144 - 8 = 136.
  EXPECT_EQ(Field(wav, 4, 4), 136u);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Field(wav, 16, 4), 16u);
  EXPECT_EQ(Field(wav, 20, 2), 1u);
  EXPECT_EQ(Field(wav, 22, 2), 1u);
  EXPECT_EQ(Field(wav, 24, 4), 16000u);
  // Bytes per second are the rate times the frame size, and a frame is channels times bytes per
  // sample: 16000 * 2 = 32000 here, and 44100 * 4 = 176400 for the stereo case below.
  EXPECT_EQ(Field(wav, 28, 4), 32000u);
  EXPECT_EQ(Field(wav, 32, 2), 2u);
  EXPECT_EQ(Field(wav, 34, 2), 16u);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(Field(wav, 40, 4), 100u);
  EXPECT_EQ(std::vector<char>(wav.begin() + 44, wav.end()), pcm);

  PcmToWav(pcm, &wav, 2, 44100, 16);
  EXPECT_EQ(Field(wav, 28, 4), 176400u);
  EXPECT_EQ(Field(wav, 32, 2), 4u);
  PcmToWav(pcm, &wav, 1, 0, 16);  // no rate: no division by it
  EXPECT_EQ(Field(wav, 32, 2), 0u);
}

class WavFileTest : public ::testing::Test {
 protected:
  // Returns the path of the file it wrote. The defaults make 32 bytes per millisecond, from which
  // the expected durations and chunk sizes follow.
  std::string WriteWav(const std::string& name, size_t pcm_size, int channels = 1,
                       int sample_rate = 16000, int bits = 16) {
    std::vector<char> wav;
    PcmToWav(Pcm(pcm_size), &wav, channels, sample_rate, bits);
    WriteBytes(dir_.File(name), wav);
    return dir_.File(name);
  }

  tarvel::testing::TempDir dir_;
};

TEST_F(WavFileTest, DurationComesFromTheHeaderAndTheFileSize) {
  // 32000 bytes at 32 per millisecond last 1000 ms. Stereo doubles the rate to 64, so the same
  // bytes last 500 ms.
  const std::string second = WriteWav("second.wav", 32000);
  EXPECT_EQ(WavDurationMs(second), 1000.0);
  EXPECT_DOUBLE_EQ(WavDurationMs(WriteWav("short.wav", 100)), 100.0 / 32);  // not whole ms
  EXPECT_EQ(WavDurationMs(WriteWav("stereo.wav", 32000, 2)), 500.0);
  // A zero in the rate, the channels or the bits leaves no byte rate to divide by; the duration is
  // then 0, not infinity.
  EXPECT_EQ(WavDurationMs(WriteWav("no_rate.wav", 320, 1, 0)), 0.0);
  EXPECT_EQ(WavDurationMs(WriteWav("no_channels.wav", 320, 0)), 0.0);
  EXPECT_EQ(WavDurationMs(WriteWav("no_bits.wav", 320, 1, 16000, 0)), 0.0);
  WriteBytes(dir_.File("tiny.wav"), {'R', 'I', 'F', 'F', 1, 2});
  EXPECT_EQ(WavDurationMs(dir_.File("tiny.wav")), 0.0);

  StderrCapture capture;
  EXPECT_EQ(WavDurationMs(dir_.File("missing.wav")), 0.0);
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>{"Failed to read wav from path:" + dir_.File("missing.wav")});
}

// Records what a feeder hands over.
struct Chunks {
  WavFeeder::Callback Callback() {
    // The lambda holds the address of this object, which must therefore stay in place for as long
    // as the callback may be called. Answering one more than the size tells a passed-on callback
    // result apart from a byte count.
    return [this](const char* data, size_t size) {
      sizes.push_back(size);
      bytes.insert(bytes.end(), data, data + size);
      times.push_back(std::chrono::steady_clock::now());
      return static_cast<int>(size) + 1;
    };
  }
  std::vector<size_t> sizes;
  std::vector<char> bytes;
  std::vector<std::chrono::steady_clock::time_point> times;
};

// A WAV file of 16 kHz mono 16-bit PCM whose header is not the canonical
// one: a format chunk of `format_size` bytes, then the `before` chunks, the
// data chunk, and the `after` chunks.
std::vector<char> ChunkedWav(const std::vector<char>& pcm, uint32_t format_size,
                             const std::vector<std::string>& before = {},
                             const std::vector<std::string>& after = {}) {
  std::vector<char> body = {'W', 'A', 'V', 'E'};
  // Appends the id, a 4-byte little-endian length and the data. RIFF chunks start at even offsets,
  // so an odd one is followed by a zero byte that its length does not count: "odd" has length 3
  // but takes 4 bytes.
  auto chunk = [&body](const std::string& id, const std::vector<char>& data) {
    body.insert(body.end(), id.begin(), id.end());
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>((data.size() >> (8 * i)) & 0xff));
    body.insert(body.end(), data.begin(), data.end());
    if (data.size() % 2 == 1) body.push_back(0);
  };
  std::vector<char> format(format_size, 0);
  const uint32_t fields[] = {1, 1, 16000, 0, 32000, 0, 2, 16};  // as 16-bit halves
  // Stops at the end of the format chunk. A size of 18 takes the 16 bytes of fields and keeps two
  // zero bytes behind them.
  for (size_t i = 0; i < 8 && 2 * i + 1 < format.size(); ++i) {
    format[2 * i] = static_cast<char>(fields[i] & 0xff);
    format[2 * i + 1] = static_cast<char>(fields[i] >> 8);
  }
  chunk("fmt ", format);
  for (const std::string& text : before) chunk("LIST", std::vector<char>(text.begin(), text.end()));
  chunk("data", pcm);
  for (const std::string& text : after) chunk("LIST", std::vector<char>(text.begin(), text.end()));
  std::vector<char> wav = {'R', 'I', 'F', 'F'};
  for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>((body.size() >> (8 * i)) & 0xff));
  wav.insert(wav.end(), body.begin(), body.end());
  return wav;
}

// A canonical file from a writer that never went back to fill in its sizes.
std::vector<char> UnsizedWav(const std::vector<char>& pcm) {
  std::vector<char> wav;
  PcmToWav(pcm, &wav, 1, 16000, 16);
  // Clears the RIFF size at offset 4 and the data size at offset 40, leaving the format fields
  // intact.
  std::fill(wav.begin() + 4, wav.begin() + 8, 0);
  std::fill(wav.begin() + 40, wav.begin() + 44, 0);
  return wav;
}

TEST_F(WavFileTest, ReadersFindTheDataChunkBehindAnyHeader) {
  struct Case {
    const char* name;
    std::vector<char> wav;
  };
  const std::vector<char> pcm = Pcm(3200);  // 100 ms
  const std::vector<Case> cases = {
      {"the recorder's 46-byte header", ChunkedWav(pcm, 18)},
      {"a list chunk before the audio", ChunkedWav(pcm, 16, {"INFOISFTLavf58"})},
      {"an odd chunk and a chunk after the audio", ChunkedWav(pcm, 16, {"odd"}, {"tail"})},
      {"a data size of 0: the audio runs to the end", UnsizedWav(pcm)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir_.File("chunked.wav"), c.wav);
    std::vector<char> read;
    ASSERT_TRUE(ReadWav(dir_.File("chunked.wav"), &read));
    EXPECT_TRUE(read == pcm) << "read " << read.size() << " bytes";
    EXPECT_EQ(WavDurationMs(dir_.File("chunked.wav")), 100.0);
    Chunks fed;
    WavFeeder(20, dir_.File("chunked.wav"), fed.Callback()).FeedAll();
    EXPECT_TRUE(fed.bytes == pcm) << "fed " << fed.bytes.size() << " bytes";
  }

  // A data chunk that claims more than the file holds gives what is there.
  std::vector<char> cut = ChunkedWav(pcm, 16);
  // The header still claims 3200 bytes, but 320 of them, 10 ms, are gone. Duration and content
  // both follow the bytes present, hence 90 ms.
  cut.resize(cut.size() - 320);
  WriteBytes(dir_.File("cut.wav"), cut);
  std::vector<char> read;
  ASSERT_TRUE(ReadWav(dir_.File("cut.wav"), &read));
  EXPECT_TRUE(read == std::vector<char>(pcm.begin(), pcm.end() - 320));
  EXPECT_EQ(WavDurationMs(dir_.File("cut.wav")), 90.0);

  // Chunks that never reach "data" are read the canonical way.
  std::vector<char> no_data = ChunkedWav({}, 16, {std::string(100, 'x')});
  no_data.resize(no_data.size() - 8);  // drops the empty data chunk
  WriteBytes(dir_.File("no_data.wav"), no_data);
  ASSERT_TRUE(ReadWav(dir_.File("no_data.wav"), &read));
  // The canonical way skips 44 bytes. Here these are 12 for the RIFF start, 24 for the format
  // chunk and 8 for the list chunk's id and length, so the 100 'x' bytes come back as audio.
  EXPECT_TRUE(read == std::vector<char>(no_data.begin() + 44, no_data.end()));
}

// A data size of 0 in a file whose RIFF size fits its length is a finished
// file without audio: the chunk after it is no audio.
TEST_F(WavFileTest, AFinishedFileWithAnEmptyDataChunkHoldsNoAudio) {
  for (uint32_t format_size : {16u, 18u}) {
    SCOPED_TRACE(format_size);
    WriteBytes(dir_.File("silent.wav"), ChunkedWav({}, format_size, {}, {"INFOISFTLavf58.76"}));
    std::vector<char> read{'x'};
    ASSERT_TRUE(ReadWav(dir_.File("silent.wav"), &read));
    EXPECT_TRUE(read.empty()) << "read " << read.size() << " bytes";
    EXPECT_EQ(WavDurationMs(dir_.File("silent.wav")), 0.0);
  }
}

TEST_F(WavFileTest, ReadersRefuseAnythingButARegularFile) {
  const std::string folder = dir_.File("folder.wav");
  // On some platforms a directory can be opened for reading, so a check of the open alone would
  // not catch this case.
  std::filesystem::create_directory(folder);
  StderrCapture capture;
  EXPECT_EQ(WavDurationMs(folder), 0.0);
  std::vector<char> pcm{'x'};
  EXPECT_FALSE(ReadWav(folder, &pcm));
  EXPECT_TRUE(pcm.empty());
  Chunks chunks;
  WavFeeder feeder(20, folder, chunks.Callback());
  EXPECT_EQ(feeder.FeedInRealTime(), 0);
  // The feeder accounts for the last two lines: the reader's message, then its own.
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (std::vector<std::string>{"Failed to read wav from path:" + folder,
                                      "Failed to read wav from path: " + folder,
                                      "Failed to read wav from path: " + folder,
                                      "ERROR: failed to parse audio file:" + folder}));
}

TEST_F(WavFileTest, ReadWavSkipsOnlyAWavHeader) {
  std::vector<char> pcm{'x'};
  ASSERT_TRUE(ReadWav(WriteWav("a.wav", 300), &pcm));
  EXPECT_EQ(pcm, Pcm(300));

  WriteBytes(dir_.File("raw.pcm"), Pcm(30));  // shorter than a header, but no WAV
  ASSERT_TRUE(ReadWav(dir_.File("raw.pcm"), &pcm));
  EXPECT_EQ(pcm, Pcm(30));

  std::vector<char> whole;
  PcmToWav(Pcm(10), &whole, 1, 16000, 16);
  // The cuts fall right after "RIFF", before the format fields and right after the full header.
  // Four bytes are thus enough to count as WAV, and no header byte may come back as audio.
  for (size_t size : {4, 20, 44}) {  // a WAV file cut short
    SCOPED_TRACE(size);
    WriteBytes(dir_.File("t.wav"), std::vector<char>(whole.begin(), whole.begin() + size));
    ASSERT_TRUE(ReadWav(dir_.File("t.wav"), &pcm));
    EXPECT_TRUE(pcm.empty());
  }

  StderrCapture capture;
  EXPECT_FALSE(ReadWav(dir_.File("missing.wav"), &pcm));
  EXPECT_TRUE(pcm.empty());
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>{"Failed to read wav from path: " + dir_.File("missing.wav")});
}

TEST_F(WavFileTest, FeedInRealTimeHandsOverChunksOfOneInterval) {
  const std::string path = WriteWav("feed.wav", 1500);
  Chunks chunks;
  WavFeeder feeder(20, path, chunks.Callback());
  // An interval of 20 ms is 640 bytes, so 1500 bytes go out as 640, 640 and 220. The result counts
  // three whole intervals, 3 * 640 = 1920, not the bytes fed (1500) or the callback's answers
  // (1503).
  EXPECT_EQ(feeder.FeedInRealTime(), 1920);
  EXPECT_EQ(chunks.sizes, (std::vector<size_t>{640, 640, 220}));
  EXPECT_EQ(chunks.bytes, Pcm(1500));
  // The feeder sleeps one interval between chunks; the clock only runs on.
  ASSERT_EQ(chunks.times.size(), 3u);
  EXPECT_GE(chunks.times[1] - chunks.times[0], std::chrono::milliseconds(20));
  EXPECT_GE(chunks.times[2] - chunks.times[1], std::chrono::milliseconds(20));

  Chunks all;
  WavFeeder whole(20, path, all.Callback());
  // FeedAll passes on the callback's answer, 1500 + 1.
  EXPECT_EQ(whole.FeedAll(), 1501);
  EXPECT_EQ(all.sizes, std::vector<size_t>{1500});
}

TEST_F(WavFileTest, FeedInRealTimeDoesNotSleepAfterTheLastChunk) {
  // One chunk of an interval far longer than the test may take: no sleep at
  // all is due.
  auto chunks = std::make_shared<Chunks>();
  auto feeder =
      std::make_shared<WavFeeder>(1000000, WriteWav("short.wav", 1500), chunks->Callback());
  // The closure below copies the shared pointers, so the feeder and this result live as long as
  // the closure does, even if the wait gives up first.
  auto fed = std::make_shared<int>(0);
  ASSERT_TRUE(testing::ReturnsWithin([=] { *fed = feeder->FeedInRealTime(); }))
      << "the feeder sleeps after its last chunk";
  // One whole interval is counted although the file is far shorter: 1000000 ms * 32 bytes.
  EXPECT_EQ(*fed, 32000000);
  EXPECT_EQ(chunks->sizes, std::vector<size_t>{1500});
}

TEST_F(WavFileTest, FeedInRealTimeWithoutAnIntervalFeedsEverythingAtOnce) {
  for (int interval : {0, -20}) {
    SCOPED_TRACE(interval);
    Chunks chunks;
    WavFeeder feeder(interval, WriteWav("feed.wav", 1500), chunks.Callback());
    // Without an interval there is nothing to round up to, so the result is the plain byte count.
    EXPECT_EQ(feeder.FeedInRealTime(), 1500);
    EXPECT_EQ(chunks.sizes, std::vector<size_t>{1500});
  }
}

TEST_F(WavFileTest, AFeederWithoutAudioFeedsNothing) {
  Chunks chunks;
  StderrCapture capture;
  WavFeeder feeder(20, dir_.File("missing.wav"), chunks.Callback());
  // Both lines are there before anything is fed: the file is read when the feeder is constructed.
  EXPECT_EQ(
      RecordTexts(capture.Lines()),
      (std::vector<std::string>{"Failed to read wav from path: " + dir_.File("missing.wav"),
                                "ERROR: failed to parse audio file:" + dir_.File("missing.wav")}));
  EXPECT_EQ(feeder.FeedInRealTime(), 0);
  EXPECT_TRUE(chunks.sizes.empty());
  // FeedAll calls the callback once even without audio, whereas FeedInRealTime makes no call at
  // all.
  EXPECT_EQ(feeder.FeedAll(), 1);  // the callback's result for no bytes
  EXPECT_EQ(chunks.sizes, std::vector<size_t>{0});

  WavFeeder silent(20, WriteWav("empty.wav", 0), chunks.Callback());
  EXPECT_EQ(silent.FeedInRealTime(), 0);
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
