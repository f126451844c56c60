/*
 * Checks the wave file writer, the recorder on a scripted input, and the ALSA input on a file that
 * plays the microphone. The recorder shares globals with the test: captured audio collects in
 * g_capture_buffer under g_capture_mutex, g_stop_recording asks for the end, and g_recorder_ended
 * reports it. A test therefore resets the capture state, starts the recorder, waits until the
 * input has been taken, sets the stop flag unless the input ends the run by itself, and looks at
 * buffer, console text and file after the recorder has ended.
 */
#include "host/microphone_recorder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

#include "common/tarvel/base/file_util.h"
#include "common/tarvel/base/hex_text.h"
#include "host/host_settings.h"
#include "host/record_wave_file.h"
#include "tests/host/fake_capture_source.h"
#include "tests/support/hang_watchdog.h"
#include "tests/support/log_capture.h"
#include "tests/support/returns_within.h"
#include "tests/support/sync_points.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace rux {
namespace {

using testing::CaptureScript;
using testing::ScriptedCapture;
using testing::StderrCapture;
using testing::StdoutCapture;
using testing::TempDir;

std::string CapturedBytes() {
  // Copies under the lock, since a running recorder may be adding audio.
  MutexLock lock(&g_capture_mutex);
  return g_capture_buffer;
}

struct WaveCase {
  std::string data;
  std::string header_hex;
};

// The header is 46 bytes long because its format chunk has 18 bytes (12 hex), the last two a zero
// extension size. The first size field is 38 plus the data: 26 hex for none, 2C hex (44) for 6
// bytes. Numbers are stored low byte first, so 803E0000 is 16000 samples and 007D0000 is 32000
// bytes a second.
TEST(RecordWaveFileTest, WritesTheLongHeaderWithItsSizeFields) {
  const WaveCase cases[] = {
      {"",
       "52494646"
       "26000000"
       "57415645"
       "666D7420"
       "12000000"
       "0100"
       "0100"
       "803E0000"
       "007D0000"
       "0200"
       "1000"
       "0000"
       "64617461"
       "00000000"},
      {std::string("\x01\x02\x03\x04\x05\x06", 6),
       "52494646"
       "2C000000"
       "57415645"
       "666D7420"
       "12000000"
       "0100"
       "0100"
       "803E0000"
       "007D0000"
       "0200"
       "1000"
       "0000"
       "64617461"
       "06000000"
       "010203040506"},
  };
  TempDir temp;
  for (const WaveCase& c : cases) {
    const std::string path = temp.File("out.wav");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(WriteWaveFile(fd, c.data.data(), c.data.size(), MakeWaveFormat(kCaptureFormat)));
    ::close(fd);
    std::string written;
    ASSERT_TRUE(ReadFileToString(path, &written));
    EXPECT_EQ(c.header_hex, HexEncode(written)) << c.data.size() << " bytes of data";
  }
}

TEST(RecordWaveFileTest, ReportsAFileThatCannotBeWritten) {
  // A descriptor opened only for reading makes the write fail with EBADF.
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  StdoutCapture out;
  EXPECT_FALSE(WriteWaveFile(fd, "ab", 2, MakeWaveFormat(kCaptureFormat)));
  ::close(fd);
  EXPECT_EQ("Unable to write wave file: " + std::to_string(EBADF) + "\n", out.Stop());

  // The folder does not exist, so opening the file fails with ENOENT before there is anything to
  // write.
  g_config_path = "/nonexistent/quenlo6";
  StdoutCapture save_out;
  SaveRecordedWave("ab", 2, MakeWaveFormat(kCaptureFormat));
  EXPECT_EQ("Unable to open output WAV file /nonexistent/quenlo6/RecordData.wav: " +
                std::to_string(ENOENT) + "\n",
            save_out.Stop());
}

// The recorder on a thread of its own. Leaving the scope sets the stop flag
// for a recorder still running, as after a test that failed half-way, and
// waits for its end: one that ignores the flag ends the test program within
// seconds instead of blocking it.
class RecorderRun {
 public:
  // The async policy starts the thread at once; a deferred run would begin only at wait(), and
  // Ended would never see it ready.
  RecorderRun() : ended_(std::async(std::launch::async, RecorderThreadProc)) {}
  ~RecorderRun() {
    if (Ended(0)) return;
    g_stop_recording = true;
    // Lives until wait() has returned, so it covers the whole time this destructor can block.
    testing::HangWatchdog watchdog(testing::kReturnDeadlineMs);
    ended_.wait();
  }
  RecorderRun(const RecorderRun&) = delete;
  RecorderRun& operator=(const RecorderRun&) = delete;

  // Whether the recorder has ended, waiting for it up to `timeout_ms`.
  bool Ended(int timeout_ms = testing::kReturnDeadlineMs) {
    // A time-out of 0 only asks for the state. The result is not taken out of the future, so this
    // may be called again and again.
    return ended_.wait_for(std::chrono::milliseconds(timeout_ms)) == std::future_status::ready;
  }

 private:
  std::future<void> ended_;
};

// Runs the recorder on its own thread, with the console captured, the base
// directory in a fresh folder and the capture input scripted.
class RecorderTest : public ::testing::Test {
 protected:
  RecorderTest() {
    // The members are already built here, so the folder exists and the scripted input is installed
    // before a test can start the recorder.
    g_config_path = temp_.path();
    g_log_on = true;
    ResetCaptureState();
  }
  ~RecorderTest() override { g_log_on = true; }

  void Start() {
    // The previous recorder goes first, as it may still be printing. Both captures are in place
    // before the new one starts, so its first lines are not missed.
    recorder_.reset();
    out_ = std::make_unique<StdoutCapture>();
    err_ = std::make_unique<StderrCapture>();
    recorder_ = std::make_unique<RecorderRun>();
  }
  // Waits for the recorder to end and keeps what it printed.
  bool Finish() {
    // After a time-out the captures stay in place and the stored texts are not updated; callers
    // stop the test on false.
    if (!recorder_->Ended()) return false;
    stdout_ = out_->Stop();
    stderr_ = err_->Stop();
    return true;
  }
  std::string RecordFile() const { return temp_.File("RecordData.wav"); }
  CaptureScript& script() { return capture_.script(); }

  // The folder and the input are declared before the recorder and so destroyed after it, which
  // lets a recorder still running at the end of a test finish with both.
  TempDir temp_;
  ScriptedCapture capture_;
  // Ends after the console capture, so that a hang shows on the console.
  std::unique_ptr<RecorderRun> recorder_;
  std::unique_ptr<StdoutCapture> out_;
  std::unique_ptr<StderrCapture> err_;
  std::string stdout_;
  std::string stderr_;
};

TEST_F(RecorderTest, AStopFlagSetBeforeTheFirstPacketTakesExactlyOnePacket) {
  // The recorder looks at the flag after it has taken a packet, so the first one is kept and the
  // second stays in the script.
  g_stop_recording = true;
  script().Push(std::string(320, 'a'));
  script().Push(std::string(320, 'b'));
  Start();
  ASSERT_TRUE(Finish());
  EXPECT_EQ(1, script().packets_taken());
  EXPECT_EQ(std::string(320, 'a'), CapturedBytes());
  EXPECT_TRUE(script().closed());
  EXPECT_NE(std::string::npos, stdout_.find("\n设定录音参数\n声道数    : 1\n采样率    : 16000\n"
                                            "位数      : 16\n\n开始录音.....\n\n"))
      << stdout_;
  EXPECT_NE(std::string::npos, stdout_.find("\n\n\n结束录音.\n\n\n")) << stdout_;
  EXPECT_EQ("recorderThread finished\n", stderr_);
  MutexLock lock(&g_capture_mutex);
  EXPECT_TRUE(g_recorder_ended);
}

TEST_F(RecorderTest, TheLogSwitchDecidesOnTheWaveFile) {
  for (bool log_on : {true, false}) {
    SCOPED_TRACE(log_on);
    // Both passes share the buffer, the flag and the file path. Without the reset and the unlink,
    // the second pass would start with a set flag and find the first pass's file.
    ResetCaptureState();
    ::unlink(RecordFile().c_str());
    g_log_on = log_on;
    const std::string pcm = std::string(320, '\x11') + std::string(320, '\x22');
    // The script's count runs on over both passes, so the second waits for 4 packets and not 2.
    const int taken = script().packets_taken();
    script().PushPcm(pcm);
    Start();
    // A flag set before both packets are taken could end the recording after the first.
    ASSERT_TRUE(testing::Eventually([&] { return script().packets_taken() == taken + 2; }));
    g_stop_recording = true;
    ASSERT_TRUE(Finish());
    EXPECT_EQ(pcm, CapturedBytes());
    std::string file;
    // The read fails when there is no file, so its result says whether one was written.
    EXPECT_EQ(log_on, ReadFileToString(RecordFile(), &file));
    EXPECT_EQ(log_on, stdout_.find("record data: 640,  640") != std::string::npos) << stdout_;
    if (log_on) {
      // The audio follows a 46-byte header, whose size fields lie at offsets 4 and 42.
      ASSERT_EQ(46 + pcm.size(), file.size());
      EXPECT_EQ(pcm, file.substr(46));
      EXPECT_EQ(std::string("\xa6\x02\x00\x00", 4), file.substr(4, 4));   // 38 + 640
      EXPECT_EQ(std::string("\x80\x02\x00\x00", 4), file.substr(42, 4));  // 640
      EXPECT_NE(std::string::npos, stdout_.find("Successfully wrote WAVE data to " + RecordFile()));
    }
  }
}

TEST_F(RecorderTest, AnInputThatStopsDeliveringEndsOnceTheStopFlagIsSet) {
  script().Push(std::string(320, 'x'));
  Start();
  ASSERT_TRUE(testing::Eventually([this] { return script().packets_taken() == 1; }));
  // Several waits run out with no packet and without the flag.
  const int reads = script().reads();
  // A read is counted when it begins, so two more show that an empty wait came back and the
  // recorder read again.
  ASSERT_TRUE(testing::Eventually([&] { return script().reads() >= reads + 2; }));
  EXPECT_FALSE(recorder_->Ended(0));
  g_stop_recording = true;
  ASSERT_TRUE(Finish());
  EXPECT_EQ(std::string(320, 'x'), CapturedBytes());
  EXPECT_NE(std::string::npos, stdout_.find("结束录音")) << stdout_;
}

TEST_F(RecorderTest, ADeviceThatDoesNotOpenEndsWithoutAFile) {
  // The run ends by itself without the stop flag, before the text that announces the recording.
  script().FailOpen();
  Start();
  ASSERT_TRUE(Finish());
  EXPECT_NE(std::string::npos, stdout_.find("录音失败！\n")) << stdout_;
  EXPECT_EQ(std::string::npos, stdout_.find("开始录音")) << stdout_;
  EXPECT_EQ("recorderThread finished\n", stderr_);
  EXPECT_EQ("", CapturedBytes());
  EXPECT_FALSE(FileExists(RecordFile()));
  MutexLock lock(&g_capture_mutex);
  EXPECT_TRUE(g_recorder_ended);
}

TEST_F(RecorderTest, AFailureWhileCapturingKeepsTheAudioAndWritesNoFile) {
  script().Push(std::string(320, 'k'));
  // Delivered after the packet, so the recorder already holds audio when the input fails. The
  // failure text then takes the place of the normal end text.
  script().PushFailure();
  Start();
  ASSERT_TRUE(Finish());
  EXPECT_EQ(std::string(320, 'k'), CapturedBytes());
  EXPECT_NE(std::string::npos, stdout_.find("开始录音.....\n\n录音失败！\n")) << stdout_;
  EXPECT_EQ(std::string::npos, stdout_.find("结束录音")) << stdout_;
  EXPECT_FALSE(FileExists(RecordFile()));
  EXPECT_EQ("recorderThread finished\n", stderr_);
}

TEST_F(RecorderTest, NoInputAtAllPrintsTheFailure) {
  // Replaces the fixture's factory with one that yields no source at all. The failure line is then
  // the whole console output; not even the settings are printed.
  SetCaptureSourceFactoryForTesting([] { return std::unique_ptr<CaptureSource>(); });
  Start();
  ASSERT_TRUE(Finish());
  EXPECT_EQ("录音失败！\n", stdout_);
  EXPECT_EQ("recorderThread finished\n", stderr_);
}

// The ALSA input against ALSA's own file plugin, under an ALSA configuration
// of the test's own: the process's configuration and capture device come
// back after the test, before its folder goes.
class AlsaCaptureTest : public ::testing::Test {
 protected:
  AlsaCaptureTest() : device_(CaptureDeviceName()) {
    const char* config_path = ::getenv("ALSA_CONFIG_PATH");
    // Unset and empty are different states of the variable, so the flag records which one to bring
    // back.
    had_config_path_ = config_path != nullptr;
    // Copied, because a later setenv may invalidate the pointer from getenv.
    if (had_config_path_) config_path_ = config_path;
  }
  ~AlsaCaptureTest() override {
    if (had_config_path_) {
      ::setenv("ALSA_CONFIG_PATH", config_path_.c_str(), 1);
    } else {
      ::unsetenv("ALSA_CONFIG_PATH");
    }
    SetCaptureDeviceName(device_);
  }

  // Points ALSA at `config` and the recorder at the capture PCM `device`.
  void UseAlsa(const std::string& config, const std::string& device) {
    testing::WriteFileText(temp_.File("asound.conf"), config);
    ::setenv("ALSA_CONFIG_PATH", temp_.File("asound.conf").c_str(), 1);
    SetCaptureDeviceName(device);
  }

  TempDir temp_;

 private:
  const std::string device_;
  bool had_config_path_ = false;
  std::string config_path_;
};

// A capture PCM that reads a raw file (at once, not in real time) and gives
// silence after its end.
TEST_F(AlsaCaptureTest, CapturesExactlyTheBytesOfTheInputFile) {
  std::string pcm(10000, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 3 and byte 256 is
  // 4. A lost, doubled or shifted block therefore shows in the comparison.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>((i * 7 + i / 251 + 3) & 0xFF);
  testing::WriteFileText(temp_.File("in.raw"), pcm);
  // The null PCM takes the place of hardware, infile supplies the captured bytes, and the plugin's
  // own output goes to /dev/null.
  UseAlsa(
      "pcm.null { type null }\n"
      "pcm.recorded { type file slave.pcm null file \"/dev/null\" infile \"" +
          temp_.File("in.raw") + "\" format raw }\n",
      "recorded");
  g_config_path = temp_.path();
  g_log_on = true;
  ResetCaptureState();

  StdoutCapture out;
  // Declared after the console capture, so a failed ASSERT ends the recorder while its output is
  // still being caught.
  RecorderRun recorder;
  // The input goes on with silence after the file's end, so the buffer may have grown past the
  // file by the time the flag is set.
  ASSERT_TRUE(testing::Eventually([&] { return CapturedBytes().size() >= pcm.size(); }));
  g_stop_recording = true;
  ASSERT_TRUE(recorder.Ended());
  const std::string output = out.Stop();
  EXPECT_EQ(std::string::npos, output.find("录音失败")) << output;

  const std::string captured = CapturedBytes();
  ASSERT_GE(captured.size(), pcm.size());
  // Samples have 2 bytes, so an odd size would mean that one was split.
  EXPECT_EQ(0u, captured.size() % 2);
  // Compared as a condition, so that a failure does not print 10000 raw bytes.
  EXPECT_TRUE(captured.substr(0, pcm.size()) == pcm);
  // What follows the file's bytes must be silence alone.
  EXPECT_EQ(std::string(captured.size() - pcm.size(), '\0'), captured.substr(pcm.size()));
  std::string file;
  ASSERT_TRUE(ReadFileToString(temp_.File("RecordData.wav"), &file));
  EXPECT_TRUE(file.substr(46) == captured);
}

TEST_F(AlsaCaptureTest, AnUnknownDeviceDoesNotOpen) {
  // The configuration defines only the null PCM, so the requested name cannot be found.
  UseAlsa("pcm.null { type null }\n", "no_such_capture_device");
  ResetCaptureState();
  StdoutCapture out;
  StderrCapture err;
  {
    // An input that opened would capture until a stop that never comes.
    testing::HangWatchdog watchdog(testing::kReturnDeadlineMs);
    // Runs on the test's own thread, as it should return by itself when the device does not open.
    recorderThread();
  }
  EXPECT_NE(std::string::npos, out.Stop().find("录音失败！\n"));
  EXPECT_NE(std::string::npos, err.Stop().find("recorderThread finished\n"));
  EXPECT_EQ("", CapturedBytes());
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
