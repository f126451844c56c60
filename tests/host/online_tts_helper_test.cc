/*
 * Runs the synthesis helper from StartTts to playback with the network and the sound device
 * replaced. A local HTTP peer answers with Speex frames encoded by the fixture, and the tests
 * compare the PCM dump, and in places the audio handed to the device, with those frames decoded.
 * Requests seen by the peer show which text and voice went out. Fetching the helper through
 * GetInstance drops earlier voice settings, so tests set parameters after that call and start on
 * the same pointer. The log switch, last answer and device factory are process-wide, so the
 * fixture sets them anew for each test.
 */
#include "host/online_tts_helper.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "common/tarvel/base/file_util.h"
#include "common/tarvel/base/logging.h"
#include "host/host_settings.h"
#include "host/pcm_player.h"
#include "quenlo6/quenlo6.h"
#include "tests/host/helper_base_dir_fixture.h"
#include "tests/support/chunked_http_peer.h"
#include "tests/support/hang_watchdog.h"
#include "tests/support/log_capture.h"
#include "tests/support/returns_within.h"
#include "tests/support/speex_frames.h"
#include "tests/support/sync_points.h"
#include "tests/support/synthetic_speech.h"

namespace tarvel {
namespace rux {
namespace {

using testing::ChunkedHttpPeer;
using testing::SeenRequest;
using testing::StderrCapture;
using testing::StdoutCapture;

const char kHost[] = "tts.test";
const std::string kApology = "对不起，没有听清楚哦";

// Plays nothing, keeps what it was given.
class KeptPlayback : public PcmDevice {
 public:
  // The string is shared with the fixture, because the factory hands each device over to the code
  // under test and the audio must stay readable however long the device lives.
  explicit KeptPlayback(std::shared_ptr<std::string> played) : played_(std::move(played)) {}
  bool Open(const PcmFormat&) override { return true; }
  bool Write(const char* data, size_t length) override {
    // Appends across devices, so a test with several runs has to clear the string between them to
    // see one run alone.
    played_->append(data, length);
    return true;
  }
  bool StillPlaying() override { return false; }
  void Drop() override {}
  bool Close() override { return true; }

 private:
  std::shared_ptr<std::string> played_;
};

// The synthesis helper with its base directory in a fresh folder, its server
// the HTTP peer, and playback kept in memory.
class OnlineTtsHelperTest : public ::testing::Test {
 protected:
  OnlineTtsHelperTest() {
    speech_frames_ = testing::EncodeSpeexFrames(testing::SyntheticSpeech(16000, 0.5));
    // Speex loses detail, so the expected audio comes from decoding the frames and not from the
    // synthetic speech itself.
    speech_pcm_ = testing::DecodeSpeexFrames(speech_frames_);
    testing::WriteFileText(dir_.File("speech.spx"), speech_frames_);
    g_log_on = false;
    g_last_answer.Clear();
    // A local copy lets the factory hold the string itself and not a pointer to the fixture.
    std::shared_ptr<std::string> played = played_;
    SetPcmDeviceFactoryForTesting([played] { return std::make_unique<KeptPlayback>(played); });
    SetPlaybackWaitsForTesting(0, 1);
  }
  // The factory, waits and log switch are global and would otherwise carry over into later tests.
  ~OnlineTtsHelperTest() override {
    SetPcmDeviceFactoryForTesting(nullptr);
    SetPlaybackWaitsForTesting(500, 100);
    g_log_on = true;
  }

  // Starts the peer with `reply` for every request.
  void StartPeer(Json::Value reply) {
    Json::Value responses;
    responses.append(reply);
    // A test may call this again: the new peer is up before the old one is destroyed, and the
    // settings are then written with the new port.
    peer_ = std::make_unique<ChunkedHttpPeer>(responses);
    ASSERT_TRUE(peer_->ok()) << peer_->error();
    Json::Value settings;
    settings["TARVEL_RUX_ONLINE_TTS_HOST"] = kHost;
    settings["TARVEL_RUX_HOST_IP_MAP"] =
        std::string(kHost) + ":127.0.0.1:" + std::to_string(peer_->port());
    dir_.Configure(settings);
  }
  Json::Value SpeechReply() const {
    Json::Value reply;
    reply["body_file"] = dir_.File("speech.spx");
    return reply;
  }

  // The query entry `name` of the next request the server saw.
  std::string NextQueryValue(const std::string& name) {
    // Takes one request from those the peer saw, so a test with several runs must ask once per run
    // to stay in step.
    SeenRequest request;
    EXPECT_TRUE(peer_->NextRequest(&request));
    for (const auto& entry : request.Query()) {
      if (entry.first == name) return entry.second;
    }
    return "<absent>";
  }
  std::vector<std::pair<std::string, std::string>> NextQuery() {
    SeenRequest request;
    EXPECT_TRUE(peer_->NextRequest(&request));
    return request.Query();
  }

  std::string Dump() const {
    std::string dump;
    ReadFileToString(dir_.File("TtsData.pcm"), &dump);
    return dump;
  }
  // The decoded speech padded with zeros to whole 640-byte reads.
  std::string PaddedSpeech() const {
    std::string pcm = speech_pcm_;
    // A speech of 1000 bytes leaves 360 over one read, so 280 zeros bring it to 1280. A whole
    // number of reads gets no padding, where the bare subtraction would add 640.
    if (pcm.size() % 640 != 0) pcm.append(640 - pcm.size() % 640, '\0');
    return pcm;
  }

  testing::HelperBaseDir dir_;
  std::string speech_frames_;
  std::string speech_pcm_;
  std::shared_ptr<std::string> played_ = std::make_shared<std::string>();
  // Declared last, so the peer is gone before the directory that holds its reply file.
  std::unique_ptr<ChunkedHttpPeer> peer_;
};

TEST_F(OnlineTtsHelperTest, SpeaksTheTextIntoTheDumpAndPlaysIt) {
  StartPeer(SpeechReply());
  OnlineTtsHelper* helper = OnlineTtsHelper::GetInstance();
  StdoutCapture out;
  StderrCapture err;
  EXPECT_TRUE(helper->StartTts("你好, world"));
  EXPECT_EQ(" Invoke stop tts:1\n", out.Stop());
  EXPECT_NE(std::string::npos, err.Stop().find("ttsContent_:你好, world\n"));
  EXPECT_EQ("你好, world", NextQueryValue("text"));
  EXPECT_EQ(dir_.File("TtsData.pcm"), g_tts_pcm_path);
  const std::string dump = Dump();
  // The sizes are compared first because the next check, written as a bool to keep raw audio out
  // of the output, would say only that the two differ.
  EXPECT_EQ(PaddedSpeech().size(), dump.size());
  EXPECT_TRUE(PaddedSpeech() == dump);
  EXPECT_TRUE(*played_ == dump);
}

TEST_F(OnlineTtsHelperTest, ChoosesTheContentThenTheLastAnswerThenTheApology) {
  struct Case {
    const char* content;
    const char* last_answer;
    std::string spoken;
  };
  // Content wins over the last answer, an empty or null content falls through to it, and the
  // apology is spoken when both are empty.
  const Case cases[] = {
      {"明天呢", "今天晴", "明天呢"},
      {"", "今天晴", "今天晴"},
      {nullptr, "今天晴", "今天晴"},
      {"", "", kApology},
  };
  StartPeer(SpeechReply());
  StderrCapture quiet;
  for (const Case& c : cases) {
    g_last_answer.Set(c.last_answer);
    EXPECT_TRUE(OnlineTtsHelper::GetInstance()->StartTts(c.content));
    EXPECT_EQ(c.spoken, NextQueryValue("text"));
    EXPECT_TRUE(PaddedSpeech() == Dump());
  }
}

TEST_F(OnlineTtsHelperTest, SendsTheVoiceSettingsItWasGiven) {
  struct Case {
    const char* language;
    const char* speaker;
    const char* speed;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  // Each list names only the entries to look for. The speakers pemra and brisna gain the _lpcnet
  // suffix, kodet_lpcnet has it already and is left alone, and English moves the speaker to
  // another key.
  const Case cases[] = {
      {"", "", "", {{"language", "Mandarin"}, {"mandarin_speaker", "mirel"}, {"speed", "1.15"}}},
      {"", "pemra", "", {{"language", "Mandarin"}, {"mandarin_speaker", "pemra_lpcnet"}}},
      {"Mandarin", "kodet_lpcnet", "1.5", {{"mandarin_speaker", "kodet_lpcnet"}, {"speed", "1.5"}}},
      {"English", "brisna", "0.8", {{"language", "English"}, {"english_speaker", "brisna_lpcnet"}}},
  };
  StartPeer(SpeechReply());
  StderrCapture quiet;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + "/" + c.speaker + "/" + c.speed);
    // Fetched anew for each case, before the parameters, because the fetch itself resets them.
    OnlineTtsHelper* helper = OnlineTtsHelper::GetInstance();
    helper->SetTtsParas(c.language, c.speaker, c.speed);
    EXPECT_TRUE(helper->StartTts("一"));
    const auto query = NextQuery();
    for (const auto& entry : c.expected) {
      EXPECT_NE(query.end(), std::find(query.begin(), query.end(), entry)) << entry.first;
    }
  }
  // Fetching the instance again forgets what was set.
  OnlineTtsHelper::GetInstance()->SetTtsParas("", "pemra", "1.9");
  EXPECT_TRUE(OnlineTtsHelper::GetInstance()->StartTts("二"));
  const auto query = NextQuery();
  EXPECT_NE(query.end(),
            std::find(query.begin(), query.end(),
                      std::make_pair(std::string("mandarin_speaker"), std::string("mirel"))));
  EXPECT_EQ(query.end(), std::find(query.begin(), query.end(),
                                   std::make_pair(std::string("speed"), std::string("1.9"))));
}

TEST_F(OnlineTtsHelperTest, StopWhileTheReplyIsHeldEndsTheRun) {
  // A run that never ends fails the test instead of holding it in the future's end.
  testing::HangWatchdog watchdog;
  Json::Value reply = SpeechReply();
  // The peer keeps the reply back until Release, which leaves the run waiting for its answer.
  reply["hold"] = true;
  StartPeer(reply);
  OnlineTtsHelper* helper = OnlineTtsHelper::GetInstance();
  StderrCapture err;
  std::future<bool> run =
      std::async(std::launch::async, [helper] { return helper->StartTts("慢"); });
  SeenRequest request;
  // Once the request has arrived the run is under way, so the stop cannot come before the start.
  ASSERT_TRUE(peer_->NextRequest(&request));
  EXPECT_TRUE(helper->StopTts());
  ASSERT_EQ(std::future_status::ready,
            run.wait_for(std::chrono::milliseconds(testing::kWaitDeadlineMs)));
  // Nothing was read, so playback fails, which the result does not show.
  EXPECT_TRUE(run.get());
  EXPECT_EQ("", Dump());
  EXPECT_NE(std::string::npos, err.Stop().find("文件初始化失败！"));
  EXPECT_TRUE(peer_->Release());

  // The next run starts afresh.
  EXPECT_TRUE(helper->StartTts("快"));
  EXPECT_TRUE(PaddedSpeech() == Dump());
}

// While a run waits for its held reply, another start is refused at once and
// the running one goes on to speak its whole text.
TEST_F(OnlineTtsHelperTest, ASecondStartWhileOneRunsIsRefused) {
  // A run that never ends fails the test instead of holding it in the future's end.
  testing::HangWatchdog watchdog;
  Json::Value reply = SpeechReply();
  reply["hold"] = true;
  StartPeer(reply);
  OnlineTtsHelper* helper = OnlineTtsHelper::GetInstance();
  // Records to standard error, whatever log file an earlier SDK object chose.
  SetLogFile("/dev/tty", true, kDefaultMaxLogSize);
  StdoutCapture out;
  StderrCapture err;
  std::future<bool> first =
      std::async(std::launch::async, [helper] { return helper->StartTts("慢"); });
  SeenRequest request;
  ASSERT_TRUE(peer_->NextRequest(&request));
  std::future<bool> second =
      std::async(std::launch::async, [helper] { return helper->StartTts("二"); });
  // Measured before the release: afterwards, a second start that had merely queued behind the
  // first would finish too and look like a refusal at once.
  const bool refused_at_once =
      second.wait_for(std::chrono::milliseconds(testing::kWaitDeadlineMs)) ==
      std::future_status::ready;
  EXPECT_TRUE(refused_at_once);
  // Comes before second.get(), which could otherwise wait for good if the second start were held
  // behind the first.
  EXPECT_TRUE(peer_->Release());
  EXPECT_FALSE(second.get());
  ASSERT_EQ(std::future_status::ready,
            first.wait_for(std::chrono::milliseconds(testing::kWaitDeadlineMs)));
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(PaddedSpeech() == Dump());
  // Equal to a single dump, so the refused start played nothing of its own.
  EXPECT_TRUE(*played_ == Dump());
  EXPECT_NE(std::string::npos,
            err.Stop().find("OnlineTtsHelper::StartTts refused: a synthesis is running"));
  // Only the first run asked the server.
  EXPECT_FALSE(peer_->NextRequest(&request, 0));
}

TEST_F(OnlineTtsHelperTest, StopWhileNothingRunsOnlySetsTheFlag) {
  EXPECT_TRUE(OnlineTtsHelper::GetInstance()->StopTts());
}

TEST_F(OnlineTtsHelperTest, AFailedRunCleansUpAndTheNextOneWorks) {
  StartPeer(SpeechReply());
  OnlineTtsHelper* helper = OnlineTtsHelper::GetInstance();
  helper->SetTtsParas("", "nobody", "");
  StderrCapture err;
  EXPECT_FALSE(helper->StartTts("一"));
  EXPECT_NE(std::string::npos, err.Stop().find("OnlineTtsHelper Error: InvokeSetParams failed.\n"));

  // Fetching again drops the unknown speaker that made the first run fail.
  helper = OnlineTtsHelper::GetInstance();
  StderrCapture quiet;
  EXPECT_TRUE(helper->StartTts("一"));
  EXPECT_TRUE(PaddedSpeech() == Dump());
}

TEST_F(OnlineTtsHelperTest, AReadThatEndsInAFailureFailsTheRunWithoutPlayback) {
  struct Case {
    const char* name;
    Json::Value reply;
    std::string dumped;  // the audio that arrived before the failure
  };
  Json::Value cut = SpeechReply();
  // An encoded frame takes 70 bytes and decodes to 640. The 733 bytes sent hold ten whole frames,
  // or 6400 bytes of audio, and 33 bytes of an eleventh that cannot be decoded.
  cut["close_after"] = 10 * 70 + 33;
  const Case cases[] = {
      {"close mid-chunk", cut, speech_pcm_.substr(0, 10 * 640)},
      {"status 500", testing::TextReply(500, "busy"), ""},
  };
  for (const Case& c : cases) {
    StartPeer(c.reply);
    played_->clear();
    StdoutCapture out;
    StderrCapture err;
    EXPECT_FALSE(OnlineTtsHelper::GetInstance()->StartTts("一")) << c.name;
    EXPECT_EQ(" Invoke read tts data failed.\n", out.Stop()) << c.name;
    EXPECT_NE(std::string::npos, err.Stop().find("Error: InvokeReadTtsData failed.\n")) << c.name;
    EXPECT_TRUE(c.dumped == Dump()) << c.name << ": " << Dump().size() << " bytes dumped";
    EXPECT_EQ("", *played_) << c.name;
  }
}

// A dump path that is no regular file fails the run at once, without
// playback, and leaves the helper ready for the next run.
TEST_F(OnlineTtsHelperTest, ADumpThatIsNoRegularFileFailsTheRunAtOnce) {
  struct Case {
    const char* name;
    int (*make)(const char* path);
    bool reader;  // a reader holds the FIFO open
    std::string reason;
  };
  auto fifo = [](const char* path) { return ::mkfifo(path, 0600); };
  // The reasons differ by where the attempt stops. Opening a FIFO for writing without blocking
  // fails with ENXIO when nobody reads; with a reader the open works and the file type is what
  // gets refused; a folder cannot be opened for writing at all.
  const Case cases[] = {
      {"a FIFO without a reader", fifo, false, std::strerror(ENXIO)},
      {"a FIFO with a reader", fifo, true, "not a regular file"},
      {"a folder", [](const char* path) { return ::mkdir(path, 0700); }, false,
       std::strerror(EISDIR)},
  };
  StartPeer(SpeechReply());
  const std::string dump = dir_.File("TtsData.pcm");
  for (const Case& c : cases) {
    ASSERT_EQ(0, c.make(dump.c_str())) << c.name;
    // O_NONBLOCK lets the reading end open at once, although no writer exists yet.
    const int reader = c.reader ? ::open(dump.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    ASSERT_EQ(c.reader, reader >= 0) << c.name;
    StdoutCapture out;
    StderrCapture err;
    {
      // Opening a FIFO for writing may wait for a reader for good.
      testing::HangWatchdog watchdog(testing::kReturnDeadlineMs);
      EXPECT_FALSE(OnlineTtsHelper::GetInstance()->StartTts("一")) << c.name;
    }
    // The SDK's records on the transfer thread may come between the two.
    const std::string printed = err.Stop();
    EXPECT_NE(std::string::npos, printed.find("Can't dump pcm: " + c.reason)) << c.name;
    EXPECT_NE(std::string::npos, printed.find("Error: InvokeReadTtsData failed.\n")) << c.name;
    EXPECT_EQ("", *played_) << c.name;
    if (reader >= 0) ::close(reader);
    // Frees the path for the next case; remove takes an empty folder as well as a FIFO.
    ASSERT_EQ(0, ::remove(dump.c_str())) << c.name;
  }
  StderrCapture quiet;
  EXPECT_TRUE(OnlineTtsHelper::GetInstance()->StartTts("一"));
  EXPECT_TRUE(PaddedSpeech() == Dump());
}

TEST_F(OnlineTtsHelperTest, ABaseDirectoryThatIsNoFolderEndsTheRun) {
  struct Case {
    std::string path;
    std::string message;
  };
  testing::WriteFileText(dir_.File("plain"), "x");
  const Case cases[] = {
      {dir_.File("missing"), "Error: Cannot access " + dir_.File("missing") + "\n"},
      {dir_.File("plain"), "Error: " + dir_.File("plain") + " is not a directory\n"},
  };
  for (const Case& c : cases) {
    // Points the helper straight at the bad path; no peer is started, as the run must end before
    // it needs one.
    g_config_path = c.path;
    StderrCapture err;
    EXPECT_FALSE(OnlineTtsHelper::GetInstance()->StartTts("一"));
    // The whole output is compared, so a message from any later step would fail the test.
    EXPECT_EQ(c.message + "OnlineTtsHelper Error: ParseCmdArgs failed.\n", err.Stop());
  }
}

TEST_F(OnlineTtsHelperTest, WithTheLogSwitchOnTheSdkLogsToTheBaseDirectory) {
  StartPeer(SpeechReply());
  // The fixture switched this off, and its destructor switches it on again, so the change needs no
  // undoing here.
  g_log_on = true;
  StderrCapture quiet;
  EXPECT_TRUE(OnlineTtsHelper::GetInstance()->StartTts("一"));
  EXPECT_TRUE(FileExists(dir_.File("tts_log.txt")));
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
