#include "host/pcm_player.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "common/tarvel/base/mutex.h"
#include "host/code_page.h"
#include "tests/support/log_capture.h"
#include "tests/support/returns_within.h"
#include "tests/support/sync_points.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace rux {
namespace {

using Clock = std::chrono::steady_clock;
using tarvel::testing::Eventually;
using tarvel::testing::StderrCapture;
using tarvel::testing::TempDir;

constexpr int kBytesPerSecond = 32000;
constexpr size_t kPieceBytes = 640;  // 20 ms
constexpr int kPieceMs = 20;

// An ALSA configuration of its own, so that no test depends on the machine's
// sound setup: "null" discards, "played" keeps the bytes in a raw file.
class AlsaTestConfig : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    std::string config = dir_->File("asound.conf");
    tarvel::testing::WriteFileText(config,
                                   "pcm.null { type null }\n"
                                   "pcm.played { type file slave.pcm null file \"" +
                                       PlayedFile() + "\" format raw truncate true }\n");
    ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  }
  void TearDown() override { dir_.reset(); }

  static std::string PlayedFile() { return dir_->File("played.raw"); }

 private:
  static std::unique_ptr<TempDir> dir_;
};

std::unique_ptr<TempDir> AlsaTestConfig::dir_;
::testing::Environment* const kAlsaTestConfig =
    ::testing::AddGlobalTestEnvironment(new AlsaTestConfig);

// Samples that differ from byte to byte, so that a lost or moved piece shows.
std::string PcmBytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
  return bytes;
}

// What a paced fake device saw.
struct PacedLog {
  // From the start of the write to the first look at the end of playback.
  std::atomic<long> first_look_ms{-1};
  std::atomic<int> opens{0};
  std::atomic<int> closes{0};
  std::atomic<int> polls{0};
  std::atomic<int> polls_after_drop{0};
  std::atomic<bool> dropped{false};
  std::atomic<size_t> bytes_written{0};
};

// Plays in real time: with `paced_writes` it takes 20 ms per 640 bytes while
// writing, else it takes everything at once and plays for as long as the
// audio lasts. A drop ends either at once.
class PacedDevice : public PcmDevice {
 public:
  PacedDevice(PacedLog* log, bool paced_writes) : log_(log), paced_writes_(paced_writes) {}

  bool Open(const PcmFormat&) override {
    ++log_->opens;
    return true;
  }
  bool Write(const char*, size_t length) override {
    auto start = Clock::now();
    write_started_ = start;
    if (!paced_writes_) {
      log_->bytes_written += length;
      end_ = start + std::chrono::milliseconds(length * 1000 / kBytesPerSecond);
      return true;
    }
    for (size_t done = 0; done < length; done += kPieceBytes) {
      MutexLock lock(&mutex_);
      auto piece_end = start + std::chrono::milliseconds((done / kPieceBytes + 1) * kPieceMs);
      while (!log_->dropped && Clock::now() < piece_end) changed_.TimedWait(&mutex_, kPieceMs);
      if (log_->dropped) return true;
      log_->bytes_written += std::min(kPieceBytes, length - done);
    }
    end_ = Clock::now();
    return true;
  }
  bool StillPlaying() override {
    if (log_->polls++ == 0) {
      log_->first_look_ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - write_started_)
              .count();
    }
    if (log_->dropped) {
      ++log_->polls_after_drop;
      return false;
    }
    return Clock::now() < end_;
  }
  void Drop() override {
    MutexLock lock(&mutex_);
    log_->dropped = true;
    changed_.Broadcast();
  }
  bool Close() override {
    ++log_->closes;
    return true;
  }

 private:
  PacedLog* log_;
  const bool paced_writes_;
  Clock::time_point write_started_;
  Clock::time_point end_;
  Mutex mutex_;
  Condition changed_;
};

class PcmPlayerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetPcmDeviceFactoryForTesting(nullptr);
    SetPlaybackDeviceName("default");
    SetPlaybackWaitsForTesting(500, 100);
    SetHostCharset("UTF-8");
  }

  std::string WriteAudio(size_t bytes) {
    std::string path = dir_.File("audio.pcm");
    tarvel::testing::WriteFileText(path, PcmBytes(bytes));
    return path;
  }

  void UsePacedDevices(PacedLog* log, bool paced_writes) {
    SetPcmDeviceFactoryForTesting(
        [log, paced_writes] { return std::make_unique<PacedDevice>(log, paced_writes); });
  }

  TempDir dir_;
};

struct FailureCase {
  const char* name;
  const char* charset;
  const char* file_contents;  // null: no file
  const char* device;
  std::string message;
};

class PcmPlayerFailureTest : public PcmPlayerTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PcmPlayerFailureTest, PrintsTheReasonAndFails) {
  const FailureCase& c = GetParam();
  ASSERT_TRUE(SetHostCharset(c.charset));
  SetPlaybackDeviceName(c.device);
  std::string path = dir_.File("audio.pcm");
  if (c.file_contents != nullptr) tarvel::testing::WriteFileText(path, c.file_contents);
  StderrCapture capture;
  EXPECT_EQ(PlayPcmFile(path), -1);
  EXPECT_NE(capture.Stop().find(c.message), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, PcmPlayerFailureTest,
    ::testing::Values(FailureCase{"MissingFile", "UTF-8", nullptr, "null", "文件初始化失败！\n"},
                      FailureCase{"EmptyFile", "UTF-8", "", "null", "文件初始化失败！\n"},
                      FailureCase{
                          "MissingFileGbkConsole", "CP936", nullptr, "null",
                          "\xCE\xC4\xBC\xFE\xB3\xF5\xCA\xBC\xBB\xAF\xCA\xA7\xB0\xDC\xA3\xA1\n"},
                      FailureCase{"DeviceDoesNotOpen", "UTF-8", "\1\2\3\4", "quenlo6_no_such_pcm",
                                  "设备初始化失败！\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A FIFO in place of the file is refused at once, not waited on for a
// writer.
TEST_F(PcmPlayerTest, AFifoIsRefusedWithoutWaiting) {
  const std::string path = dir_.File("audio.pcm");
  ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
  SetPlaybackDeviceName("null");
  StderrCapture capture;
  std::future<int> played = std::async(std::launch::async, [&] { return PlayPcmFile(path); });
  if (played.wait_for(std::chrono::milliseconds(tarvel::testing::kReturnDeadlineMs)) !=
      std::future_status::ready) {
    ADD_FAILURE() << "PlayPcmFile waits for a writer of the FIFO";
    // Let the waiting open go on.
    ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
  }
  EXPECT_EQ(played.get(), -1);
  EXPECT_NE(capture.Stop().find("文件初始化失败！\n"), std::string::npos);
}

TEST_F(PcmPlayerTest, FileDeviceReceivesExactlyTheFile) {
  SetPlaybackDeviceName("played");
  SetPlaybackWaitsForTesting(10, 5);
  std::string audio = PcmBytes(kBytesPerSecond / 2);
  std::string path = dir_.File("audio.pcm");
  tarvel::testing::WriteFileText(path, audio);
  ASSERT_TRUE(IsPlaybackDeviceReady());
  EXPECT_EQ(PlayPcmFile(path), 0);
  EXPECT_EQ(tarvel::testing::ReadFileText(AlsaTestConfig::PlayedFile()), audio);
}

TEST_F(PcmPlayerTest, PacedPlaybackPlaysToTheEnd) {
  PacedLog log;
  UsePacedDevices(&log, true);
  SetPlaybackWaitsForTesting(10, 5);
  EXPECT_EQ(PlayPcmFile(WriteAudio(kBytesPerSecond / 10)), 0);
  EXPECT_EQ(log.bytes_written, static_cast<size_t>(kBytesPerSecond / 10));
  EXPECT_FALSE(log.dropped);
  EXPECT_EQ(log.opens, 2);  // the readiness check, then the playback
  EXPECT_EQ(log.closes, 2);
}

// However short the audio, the player first looks at the end of playback
// after its first wait, then every 100 ms.
TEST_F(PcmPlayerTest, TheFirstLookComesAfterTheFirstWait) {
  PacedLog log;
  UsePacedDevices(&log, false);
  EXPECT_EQ(PlayPcmFile(WriteAudio(kPieceBytes)), 0);
  EXPECT_GE(log.first_look_ms, 500);
  EXPECT_EQ(log.polls, 1);
}

// A stop ends playback of a long file at the next look, whether it comes
// while the audio is still being handed over or while the player waits for
// the end; the file would last 30 s, played in real time.
TEST_F(PcmPlayerTest, StopEndsPacedPlaybackAtTheNextLook) {
  for (bool paced_writes : {true, false}) {
    SCOPED_TRACE(paced_writes ? "stopped while writing" : "stopped while waiting");
    PacedLog log;
    UsePacedDevices(&log, paced_writes);
    StopPlayback();  // nothing plays: nothing happens
    std::string path = WriteAudio(30 * kBytesPerSecond);
    std::atomic<int> result{1};
    std::atomic<bool> ended{false};
    std::thread player([&] {
      result = PlayPcmFile(path);
      ended = true;
    });
    if (paced_writes) {
      ASSERT_TRUE(Eventually([&] { return log.bytes_written >= kBytesPerSecond; }));
    } else {
      ASSERT_TRUE(Eventually([&] { return log.polls >= 2; }));
    }
    auto stopped_at = Clock::now();
    StopPlayback();
    ASSERT_TRUE(Eventually([&] { return ended.load(); }));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped_at);
    player.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(log.dropped);
    EXPECT_EQ(log.polls_after_drop, 1);
    EXPECT_EQ(log.closes, 2);
    // The stop came just after a look, and the next one is 100 ms later.
    EXPECT_LT(took.count(), 600);
  }
}

// Stops race the natural end of short files, on ALSA and on the paced device;
// every playback must end with 0 and leave nothing playing.
TEST_F(PcmPlayerTest, StopsAgainstTheNaturalEnd) {
  SetPlaybackWaitsForTesting(2, 1);
  SetPlaybackDeviceName("null");
  PacedLog log;
  for (int round = 0; round < 60; ++round) {
    if (round >= 30) UsePacedDevices(&log, round % 2 == 0);
    std::string path = WriteAudio(kPieceBytes * (1 + round % 3));
    std::atomic<bool> ended{false};
    std::thread stopper([&] {
      while (!ended) {
        StopPlayback();
        std::this_thread::yield();
      }
    });
    EXPECT_EQ(PlayPcmFile(path), 0);
    ended = true;
    stopper.join();
    log.dropped = false;
  }
  StopPlayback();
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
