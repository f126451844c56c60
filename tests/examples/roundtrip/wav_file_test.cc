/*
 * Tests reading and writing WAV files in a temporary directory. Files with other formats or chunks
 * are built byte by byte with PutLe and Wav, so the reader is checked against bytes that WriteWav
 * did not produce.
 */
#include "examples/roundtrip/wav_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace {

// Writes the lowest byte first, as RIFF requires: 16000 (0x3e80) in four bytes becomes 80 3e 00
// 00.
void PutLe(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A WAV file of the given format with `extra` chunks before "data".
std::string Wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                const std::string& pcm, const std::string& extra = "") {
  std::string fmt;
  PutLe(&fmt, format, 2);
  PutLe(&fmt, channels, 2);
  PutLe(&fmt, rate, 4);
  // Bytes per second, multiplied out before the division: 16000 * 1 * 16 / 8 = 32000.
  PutLe(&fmt, rate * channels * bits / 8, 4);
  PutLe(&fmt, channels * bits / 8, 2);
  PutLe(&fmt, bits, 2);
  std::string body = "WAVEfmt ";
  PutLe(&body, static_cast<uint32_t>(fmt.size()), 4);
  body += fmt + extra + "data";
  // No pad byte follows the samples, so `pcm` should have an even length.
  PutLe(&body, static_cast<uint32_t>(pcm.size()), 4);
  body += pcm;
  std::string file = "RIFF";
  // The RIFF size counts from "WAVE" onward, without the 8 bytes of "RIFF" and the size itself.
  PutLe(&file, static_cast<uint32_t>(body.size()), 4);
  return file + body;
}

class WavFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char dir[] = "/tmp/wav_file_test_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
  }
  void TearDown() override {
    // rmdir removes only an empty directory, so the file has to go first.
    unlink(Path().c_str());
    rmdir(dir_.c_str());
  }
  std::string Path() const { return dir_ + "/a.wav"; }
  void Write(const std::string& content) {
    // The temporary stream closes at the end of the statement, so the content is in the file
    // before the test reads it.
    std::ofstream(Path(), std::ios::binary | std::ios::trunc) << content;
  }

  std::string dir_;
};

TEST_F(WavFileTest, ReadsBackWhatItWritesAndSkipsOtherChunks) {
  const std::string pcm("\x01\x02\x03\x04", 4);
  ASSERT_TRUE(WriteWav(Path(), pcm));
  std::string read, problem;
  ASSERT_TRUE(ReadWav(Path(), &read, &problem)) << problem;
  EXPECT_EQ(pcm, read);

  std::string list = "LIST";
  PutLe(&list, 3, 4);
  // The explicit length keeps the NUL pad byte. A reader that skipped just the 3 bytes stated
  // would look for the "data" chunk one byte too early.
  list += std::string("abc\0", 4);  // an odd size is padded to an even one
  Write(Wav(1, 1, 16000, 16, pcm, list));
  ASSERT_TRUE(ReadWav(Path(), &read, &problem)) << problem;
  EXPECT_EQ(pcm, read);
}

TEST_F(WavFileTest, RefusesOtherFormatsSayingWhatItFoundAndNeeds) {
  const std::string needs = "; needs 16000 Hz, 1 channel, 16-bit PCM";
  // Rate, channel count and sample width each differ alone in some case, so no single check can
  // stand in for another.
  const struct {
    std::string content;
    std::string problem;
  } cases[] = {
      {Wav(1, 2, 44100, 16, "abcd"), " holds 44100 Hz, 2 channels, 16-bit PCM" + needs},
      {Wav(1, 1, 8000, 16, "ab"), " holds 8000 Hz, 1 channel, 16-bit PCM" + needs},
      {Wav(1, 2, 16000, 16, "abcd"), " holds 16000 Hz, 2 channels, 16-bit PCM" + needs},
      {Wav(1, 1, 16000, 8, "ab"), " holds 16000 Hz, 1 channel, 8-bit PCM" + needs},
      {Wav(3, 1, 16000, 32, "abcd"),
       " holds 16000 Hz, 1 channel, 32-bit audio of format 3" + needs},
      {std::string("RIFF\x04\0\0\0WAVE", 12),
       " has no format chunk; needs a WAV file of 16000 Hz, 1 channel, "
       "16-bit PCM"},
      {std::string(100, 'x'),
       " is not a WAV file; needs a WAV file of 16000 Hz, 1 channel, 16-bit PCM"},
  };
  for (const auto& c : cases) {
    Write(c.content);
    // The preset value shows that a refused file leaves the caller's samples as they were.
    std::string pcm = "untouched", problem;
    EXPECT_FALSE(ReadWav(Path(), &pcm, &problem));
    EXPECT_EQ(Path() + c.problem, problem);
    EXPECT_EQ("untouched", pcm);
    EXPECT_EQ(std::string::npos, problem.find('\n'));
  }
  std::string pcm, problem;
  EXPECT_FALSE(ReadWav(dir_ + "/missing.wav", &pcm, &problem));
  EXPECT_EQ("cannot open " + dir_ + "/missing.wav", problem);
}

}  // namespace
