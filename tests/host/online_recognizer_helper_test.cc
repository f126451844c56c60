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
#include "host/microphone_recorder.h"
#include "sdk/rux/utils/json_text.h"
#include "tests/host/fake_capture_source.h"
#include "tests/host/helper_base_dir_fixture.h"
#include "tests/host/host_events.h"
#include "tests/support/log_capture.h"
#include "tests/support/python_peer.h"
#include "tests/support/sync_points.h"
#include "tests/support/synthetic_speech.h"

namespace tarvel {
namespace rux {
namespace {

using testing::HostEvent;
using testing::HostEvents;
using testing::PeerScript;
using testing::PythonPeer;
using testing::StderrCapture;
using testing::StdoutCapture;

const char kServerHost[] = "asr.test";
const std::string kResult = R"({"displayText":"你好","query":"ni hao"})";

Json::Value Send(const std::string& type, const std::string& content) {
  Json::Value action;
  action["send"]["type"] = type;
  action["send"]["content"] = content;
  return action;
}

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJsonText(text, &value)) << text;
  return value;
}

Json::Value ResultAction(const std::string& result_json) {
  Json::Value action;
  Json::Reader().parse(result_json, action["result"]);
  return action;
}

// A partial transcript early, the final transcript and the dialogue result
// once the server has heard enough.
std::string AnsweringScript() {
  Json::Value script;
  script["on_frame"]["3"].append(Send("partial_result", "ni"));
  script["on_frame"]["12"].append(Send("speech_end", "你好"));
  script["on_frame"]["12"].append(ResultAction(kResult));
  return JsonToString(script);
}

// Whole sessions of the recognizer helper: its base directory in a fresh
// folder, the microphone scripted (speech first, then silence as a live
// microphone gives it), the server a local recognition peer.
class OnlineRecognizerSessionTest : public ::testing::Test {
 protected:
  OnlineRecognizerSessionTest() {
    HostEvents::Clear();
    g_log_on = false;
    g_last_answer.Clear();
    capture_.script().DeliverSilenceWhenIdle();
    std::vector<int16_t> speech = testing::SyntheticSpeech(16000, 0.3);
    speech_.assign(reinterpret_cast<const char*>(speech.data()), speech.size() * 2);
    helper_ = std::make_unique<OnlineRecognizerHelper>();
    helper_->setRecognitionParams(5000, 1000, true, false);
  }

  void StartPeer(const std::string& script) {
    peer_ = std::make_unique<PythonPeer>(PeerScript("recognition_peer.py"),
                                         std::vector<std::string>{script});
    ASSERT_TRUE(peer_->ok()) << peer_->error();
    UsePort(peer_->port());
  }
  void UsePort(int port) {
    Json::Value settings;
    settings["TARVEL_RUX_SERVER_URL"] = kServerHost;
    settings["TARVEL_RUX_HOST_IP_MAP"] =
        std::string(kServerHost) + ":127.0.0.1:" + std::to_string(port);
    dir_.Configure(settings);
  }

  // Runs one session on another thread, as a host would, with its speech
  // ready at the microphone.
  std::future<bool> StartSession() {
    capture_.script().PushPcm(speech_);
    OnlineRecognizerHelper* helper = helper_.get();
    return std::async(std::launch::async, [helper] {
      return helper->startRecognition(reinterpret_cast<void*>(&HostEvents::Record));
    });
  }
  static bool Ends(std::future<bool>* session) {
    return session->wait_for(std::chrono::milliseconds(testing::kWaitDeadlineMs)) ==
           std::future_status::ready;
  }
  // Waits for the peer's next line with `prefix` and gives the rest of it.
  std::string PeerLine(const std::string& prefix) {
    std::string line;
    EXPECT_TRUE(peer_->WaitForLine(prefix + " ", &line, testing::kWaitDeadlineMs)) << prefix;
    return line.size() > prefix.size() ? line.substr(prefix.size() + 1) : std::string();
  }
  static bool HostHeard(const std::string& type) {
    return testing::Eventually([&] {
      for (const HostEvent& event : HostEvents::All()) {
        if (event.type == type) return true;
      }
      return false;
    });
  }

  testing::HelperBaseDir dir_;
  testing::ScriptedCapture capture_;
  std::string speech_;
  std::unique_ptr<OnlineRecognizerHelper> helper_;
  std::unique_ptr<PythonPeer> peer_;
};

TEST_F(OnlineRecognizerSessionTest, AWholeSessionRunsTwiceOnOneHelper) {
  StartPeer(AnsweringScript());
  g_log_on = true;
  for (int session = 0; session < 2; ++session) {
    SCOPED_TRACE(session);
    HostEvents::Clear();
    StdoutCapture out;
    StderrCapture err;
    std::future<bool> run = StartSession();
    ASSERT_TRUE(Ends(&run));
    EXPECT_TRUE(run.get());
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
    std::string wave;
    ASSERT_TRUE(ReadFileToString(dir_.File("RecordData.wav"), &wave));
    // The speech comes first in what was recorded.
    EXPECT_TRUE(wave.substr(46, speech_.size()) == speech_);
  }
  EXPECT_TRUE(FileExists(dir_.File("asr_log.txt")));
}

TEST_F(OnlineRecognizerSessionTest, AStopFromTheHostEndsTheRecordingAndTheServerAnswers) {
  Json::Value script;
  script["on_frame"]["3"].append(Send("partial_result", "ni"));
  script["on_end"].append(Send("speech_end", "你好"));
  script["on_end"].append(ResultAction(kResult));
  StartPeer(JsonToString(script));
  StdoutCapture out;
  StderrCapture err;
  std::future<bool> run = StartSession();
  ASSERT_TRUE(HostHeard("TARVEL_RUX_CB_PARTIAL_TRANSCRIPT"));
  EXPECT_TRUE(helper_->stopRecognition(false));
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
  script["on_frame"]["3"].append(Send("partial_result", "ni"));
  script["on_frame"]["30"].append(Send("partial_result", "ni hao"));
  StartPeer(JsonToString(script));
  StdoutCapture out;
  StderrCapture err;
  std::future<bool> run = StartSession();
  ASSERT_TRUE(HostHeard("TARVEL_RUX_CB_PARTIAL_TRANSCRIPT"));
  EXPECT_TRUE(helper_->stopRecognition(true));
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
  std::future<bool> next = StartSession();
  ASSERT_TRUE(Ends(&next));
  EXPECT_TRUE(next.get());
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
  std::future<bool> run = StartSession();
  ASSERT_TRUE(Ends(&run));
  EXPECT_TRUE(run.get());
  EXPECT_EQ((std::vector<HostEvent>{{-1, "TARVEL_RUX_CB_ERROR", "TARVEL_RUX_CB_ERROR: 6"}}),
            HostEvents::All());

  HostEvents::Clear();
  StartPeer(AnsweringScript());
  std::future<bool> next = StartSession();
  ASSERT_TRUE(Ends(&next));
  EXPECT_TRUE(next.get());
  EXPECT_EQ(3u, HostEvents::All().size());
}

TEST_F(OnlineRecognizerSessionTest, AMicrophoneThatFailsStillLetsTheSessionEnd) {
  StartPeer(R"({"on_end": [{"send": {"type": "speech_end", "content": "x"}},
                           {"result": {"displayText": "好的", "query": "x"}}]})");
  capture_.script().PushPcm(speech_);
  capture_.script().PushFailure();
  StdoutCapture out;
  StderrCapture err;
  std::future<bool> run = std::async(std::launch::async, [this] {
    return helper_->startRecognition(reinterpret_cast<void*>(&HostEvents::Record));
  });
  ASSERT_TRUE(Ends(&run));
  EXPECT_TRUE(run.get());
  EXPECT_EQ("好的", g_last_answer.Get());
  EXPECT_NE(std::string::npos, out.Stop().find("录音失败！"));
}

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
    helper_->setContext(c.perfect, c.partial);
    StdoutCapture out;
    StderrCapture err;
    std::future<bool> run = StartSession();
    ASSERT_TRUE(Ends(&run));
    EXPECT_TRUE(run.get());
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

TEST_F(OnlineRecognizerSessionTest, ABaseDirectoryTheSdkRefusesEndsTheRunWithoutAHang) {
  g_config_path = dir_.File("tarvel/config/config.zh_cn");
  Json::Value settings;
  dir_.Configure(settings);
  StdoutCapture out;
  StderrCapture err;
  std::future<bool> run = StartSession();
  ASSERT_TRUE(Ends(&run));
  EXPECT_FALSE(run.get());
  EXPECT_NE(std::string::npos, err.Stop().find(" is not a directory\n"));

  // Without the SDK's folder inside, the SDK refuses to initialise.
  g_config_path = dir_.File("empty");
  std::filesystem::create_directories(g_config_path);
  StderrCapture init_err;
  std::future<bool> refused = StartSession();
  ASSERT_TRUE(Ends(&refused));
  EXPECT_FALSE(refused.get());
  EXPECT_NE(std::string::npos, init_err.Stop().find("InitEnv failed.\n"));
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
