/*
 * Drives whole recognition sessions through the helper against a scripted local server and checks
 * what the host hears, what is printed and what the server reports. A test either runs a session
 * to its end with RunSession, or starts one with StartSession, waits for a partial transcript,
 * steps in, and takes the result from the future once Ends has returned. The heard events outlive
 * a session, so tests that compare them over several sessions clear them in between.
 */
#include "quenlo6/online_recognizer_helper.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "common/tarvel/base/file_util.h"
#include "host/host_settings.h"
#include "sdk/rux/utils/json_text.h"
#include "tests/host/host_events.h"
#include "tests/host/recognizer_session_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/python_peer.h"

namespace tarvel {
namespace rux {
namespace {

using testing::AnsweringScript;
using testing::HostEvent;
using testing::HostEvents;
using testing::PeerScript;
using testing::PythonPeer;
using testing::ResultAction;
using testing::SendAction;
using testing::StderrCapture;
using testing::StdoutCapture;

const std::string kResult = testing::kDialogueResult;

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJsonText(text, &value)) << text;
  return value;
}

class OnlineRecognizerSessionTest : public testing::RecognizerSessionFixture {};

TEST_F(OnlineRecognizerSessionTest, AWholeSessionRunsTwiceOnOneHelper) {
  StartPeer(AnsweringScript());
  g_log_on = true;
  for (int session = 0; session < 2; ++session) {
    SCOPED_TRACE(session);
    // Events pile up across sessions; without this the second round would compare six events with
    // the three expected.
    HostEvents::Clear();
    StdoutCapture out;
    StderrCapture err;
    EXPECT_TRUE(RunSession());
    const std::string printed = err.Stop();
    out.Stop();
    EXPECT_EQ((std::vector<HostEvent>{{0, "TARVEL_RUX_CB_PARTIAL_TRANSCRIPT", "ni"},
                                      {0, "TARVEL_RUX_CB_FINAL_TRANSCRIPT", "你好"},
                                      {0, "TARVEL_RUX_CB_RESULT", kResult}}),
              HostEvents::All());
    EXPECT_EQ("你好", g_last_answer.Get());
    EXPECT_NE(std::string::npos, printed.find("Recognition finished\n")) << printed;
    EXPECT_EQ("general", ParseJson(PeerLine("START"))["scene"].asString());
    PeerLine("CLOSED");
    // The audio starts at byte 46 of the file. Only as many bytes as the speech has are compared,
    // so whatever was recorded after it does not matter, and EXPECT_TRUE keeps the raw audio out
    // of a failure message.
    std::string wave;
    ASSERT_TRUE(ReadFileToString(dir_.File("RecordData.wav"), &wave));
    // The speech comes first in what was recorded.
    EXPECT_TRUE(wave.substr(46, speech_.size()) == speech_);
  }
  EXPECT_TRUE(FileExists(dir_.File("asr_log.txt")));
}

TEST_F(OnlineRecognizerSessionTest, AStopFromTheHostEndsTheRecordingAndTheServerAnswers) {
  StartPeer(testing::AnsweringAtTheEndScript());
  StdoutCapture out;
  StderrCapture err;
  std::shared_future<bool> run = StartSession();
  // The partial transcript shows that the session is running; a stop sent right after StartSession
  // could come before there is anything to stop.
  ASSERT_TRUE(HostHeard("TARVEL_RUX_CB_PARTIAL_TRANSCRIPT"));
  EXPECT_TRUE(StopSession(false));
  ASSERT_TRUE(Ends(&run));
  EXPECT_TRUE(run.get());
  EXPECT_EQ(HostEvents::Types(),
            (std::vector<std::string>{"TARVEL_RUX_CB_PARTIAL_TRANSCRIPT",
                                      "TARVEL_RUX_CB_FINAL_TRANSCRIPT", "TARVEL_RUX_CB_RESULT"}));
  EXPECT_EQ("你好", g_last_answer.Get());
  EXPECT_NE(std::string::npos, out.Stop().find("stopRecognition, call InvokeStopService\n"));
}

TEST_F(OnlineRecognizerSessionTest, ACancelFromTheHostEndsTheSessionWithoutAHang) {
  Json::Value script;
  // The script holds no final transcript and no result, so the end has to come from the cancel.
  // The partial at frame 30 may or may not be heard before it, which is why the loop below checks
  // the type of each event and not their number.
  script["on_frame"]["3"].append(SendAction("partial_result", "ni"));
  script["on_frame"]["30"].append(SendAction("partial_result", "ni hao"));
  StartPeer(JsonToString(script));
  StdoutCapture out;
  StderrCapture err;
  std::shared_future<bool> run = StartSession();
  ASSERT_TRUE(HostHeard("TARVEL_RUX_CB_PARTIAL_TRANSCRIPT"));
  EXPECT_TRUE(StopSession(true));
  ASSERT_TRUE(Ends(&run));
  EXPECT_TRUE(run.get());
  // The cancelled session's connection is ended.
  PeerLine("CLOSED");
  for (const HostEvent& event : HostEvents::All()) {
    EXPECT_EQ("TARVEL_RUX_CB_PARTIAL_TRANSCRIPT", event.type);
  }
  EXPECT_NE(std::string::npos, out.Stop().find("stopRecognition, call InvokeCancelService\n"));

  // The helper is ready for the next session.
  HostEvents::Clear();
  peer_.reset();
  StartPeer(AnsweringScript());
  EXPECT_TRUE(RunSession());
  EXPECT_EQ("你好", g_last_answer.Get());
}

TEST_F(OnlineRecognizerSessionTest, ARefusedConnectionEndsTheSessionAndTheNextOneWorks) {
  {
    PythonPeer gone(PeerScript("recognition_peer.py"), {"{}"});
    ASSERT_TRUE(gone.ok()) << gone.error();
    UsePort(gone.port());
  }  // nothing listens on its port any more
  StdoutCapture out;
  StderrCapture err;
  EXPECT_TRUE(RunSession());
  EXPECT_EQ((std::vector<HostEvent>{{-1, "TARVEL_RUX_CB_ERROR", "TARVEL_RUX_CB_ERROR: 6"}}),
            HostEvents::All());

  HostEvents::Clear();
  StartPeer(AnsweringScript());
  EXPECT_TRUE(RunSession());
  EXPECT_EQ(3u, HostEvents::All().size());
}

TEST_F(OnlineRecognizerSessionTest, AMicrophoneThatFailsStillLetsTheSessionEnd) {
  // The server answers only after the end signal, so the answer 好的 shows that the helper still
  // sends that signal when the recording breaks off.
  StartPeer(R"({"on_end": [{"send": {"type": "speech_end", "content": "x"}},
                           {"result": {"displayText": "好的", "query": "x"}}]})");
  capture_.script().PushPcm(speech_);
  capture_.script().PushFailure();
  StdoutCapture out;
  StderrCapture err;
  const std::string nothing_more;
  // The speech and the failure are queued already; the empty string keeps RunSession from adding
  // speech of its own after them.
  EXPECT_TRUE(RunSession(&nothing_more));
  EXPECT_EQ("好的", g_last_answer.Get());
  EXPECT_NE(std::string::npos, out.Stop().find("录音失败！"));
}

// An empty entry in a list is dropped, so a,,b counts 2. An empty or null argument leaves its
// earlier list in force as long as the other one has words: after a,,b the case with only c sends
// a,b,c, and d then replaces a,b but keeps c, which gives c,d. Two empty arguments switch back to
// the general scene with no words sent.
TEST_F(OnlineRecognizerSessionTest, TheKeywordListsReachTheServer) {
  struct Case {
    const char* perfect;
    const char* partial;
    std::vector<std::string> printed;
    std::string scene;
    std::string query_context;
  };
  // Each case follows the one before on the same helper.
  const Case cases[] = {
      {"a,,b", "", {"set perfect_keywords_:2", "set mode_:keywords"}, "keywords", "a,b"},
      {"",
       "c",
       {"set partial_keywords_:1", "set perfect_keywords_:2", "set mode_:keywords"},
       "keywords",
       "a,b,c"},
      {"d", nullptr, {"set partial_keywords_:1", "set perfect_keywords_:1"}, "keywords", "c,d"},
      {"", "", {"set mode_:general"}, "general", ""},
  };
  StartPeer("[" + AnsweringScript() + "]");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.perfect) + "/" + (c.partial == nullptr ? "null" : c.partial));
    // Set before the capture begins, so the expected lines have to be printed by the session and
    // not by setContext.
    helper_->setContext(c.perfect, c.partial);
    StdoutCapture out;
    StderrCapture err;
    EXPECT_TRUE(RunSession());
    const std::string printed = err.Stop();
    for (const std::string& line : c.printed) {
      EXPECT_NE(std::string::npos, printed.find(line + "\n")) << line << " in " << printed;
    }
    if (c.scene == "general") {
      EXPECT_EQ(std::string::npos, printed.find("keywords_:")) << printed;
    }
    const Json::Value start = ParseJson(PeerLine("START"));
    EXPECT_EQ(c.scene, start["scene"].asString());
    EXPECT_EQ(c.query_context, start["query_context"].asString());
    PeerLine("CLOSED");
  }
}

// Two refusals at different depths: the first path fails the check for a directory, the second is
// a real but empty folder that passes it and fails when the SDK is initialised. Both make the run
// return false, unlike a refused connection, which is an error event in a run that returns true.
TEST_F(OnlineRecognizerSessionTest, ABaseDirectoryTheSdkRefusesEndsTheRunWithoutAHang) {
  g_config_path = dir_.File("tarvel/config/config.zh_cn");
  Json::Value settings;
  dir_.Configure(settings);
  StdoutCapture out;
  StderrCapture err;
  std::shared_future<bool> run = StartSession();
  ASSERT_TRUE(Ends(&run));
  EXPECT_FALSE(run.get());
  EXPECT_NE(std::string::npos, err.Stop().find(" is not a directory\n"));

  // Without the SDK's folder inside, the SDK refuses to initialise.
  g_config_path = dir_.File("empty");
  std::filesystem::create_directories(g_config_path);
  StderrCapture init_err;
  std::shared_future<bool> refused = StartSession();
  ASSERT_TRUE(Ends(&refused));
  EXPECT_FALSE(refused.get());
  EXPECT_NE(std::string::npos, init_err.Stop().find("InitEnv failed.\n"));
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
