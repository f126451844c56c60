#ifndef TESTS_HOST_RECOGNIZER_SESSION_FIXTURE_H_
#define TESTS_HOST_RECOGNIZER_SESSION_FIXTURE_H_

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/host_settings.h"
#include "host/microphone_recorder.h"
#include "host/online_recognizer_helper.h"
#include "quenlo6/online_recognizer_helper.h"
#include "sdk/rux/utils/json_text.h"
#include "tests/host/fake_capture_source.h"
#include "tests/host/helper_base_dir_fixture.h"
#include "tests/host/host_events.h"
#include "tests/support/hang_watchdog.h"
#include "tests/support/python_peer.h"
#include "tests/support/returns_within.h"
#include "tests/support/sync_points.h"
#include "tests/support/synthetic_speech.h"

namespace tarvel {
namespace testing {

// Sessions here end within about a second; one that has not ended this long
// after it could have is taken for hung.
constexpr int kSessionDeadlineMs = 15000;

const char kRecognitionServerHost[] = "asr.test";
const char kDialogueResult[] = R"({"displayText":"你好","query":"ni hao"})";

// Script actions of the recognition peer.
inline Json::Value SendAction(const std::string& type, const std::string& content) {
  Json::Value action;
  action["send"]["type"] = type;
  action["send"]["content"] = content;
  return action;
}
inline Json::Value ResultAction(const std::string& result_json) {
  Json::Value action;
  Json::Reader().parse(result_json, action["result"]);
  return action;
}
inline Json::Value SleepAction(int ms) {
  Json::Value action;
  action["sleep_ms"] = ms;
  return action;
}

// A partial transcript early, the final transcript and the dialogue result
// once the server has heard enough.
inline std::string AnsweringScript() {
  Json::Value script;
  script["on_frame"]["3"].append(SendAction("partial_result", "ni"));
  script["on_frame"]["12"].append(SendAction("speech_end", "你好"));
  script["on_frame"]["12"].append(ResultAction(kDialogueResult));
  return rux::JsonToString(script);
}

// A partial transcript early; the final transcript and the dialogue result
// only once the end signal has come.
inline std::string AnsweringAtTheEndScript() {
  Json::Value script;
  script["on_frame"]["3"].append(SendAction("partial_result", "ni"));
  script["on_end"].append(SendAction("speech_end", "你好"));
  script["on_end"].append(ResultAction(kDialogueResult));
  return rux::JsonToString(script);
}

// Whole sessions of the recognizer helper: its base directory in a fresh
// folder, the microphone scripted (speech first, then silence as a live
// microphone gives it), the server a local recognition peer. A session left
// running by a failed test is cancelled; one that does not end even then
// ends the test process, as a hung session cannot be joined.
class RecognizerSessionFixture : public ::testing::Test {
 protected:
  RecognizerSessionFixture() {
    HostEvents::Clear();
    rux::g_log_on = false;
    rux::g_last_answer.Clear();
    capture_.script().DeliverSilenceWhenIdle();
    std::vector<int16_t> speech = SyntheticSpeech(16000, 0.3);
    speech_.assign(reinterpret_cast<const char*>(speech.data()), speech.size() * 2);
    helper_ = std::make_unique<rux::OnlineRecognizerHelper>();
    helper_->setRecognitionParams(5000, 1000, true, false);
  }
  ~RecognizerSessionFixture() override {
    EndLeftSessions();
    HostEvents::React(nullptr);
    rux::SetRecognizerHelperWaitsForTesting(rux::kSessionEndWaitMs, rux::kFeedRecheckMs);
    rux::g_log_on = true;
  }

  void StartPeer(const std::string& script) {
    peer_ = std::make_unique<PythonPeer>(PeerScript("recognition_peer.py"),
                                         std::vector<std::string>{script});
    ASSERT_TRUE(peer_->ok()) << peer_->error();
    UsePort(peer_->port());
  }
  void UsePort(int port) {
    Json::Value settings;
    settings["TARVEL_RUX_SERVER_URL"] = kRecognitionServerHost;
    settings["TARVEL_RUX_HOST_IP_MAP"] =
        std::string(kRecognitionServerHost) + ":127.0.0.1:" + std::to_string(port);
    dir_.Configure(settings);
  }

  // Runs one session of `helper` (the fixture's own when null) on another
  // thread, as a host would, with `pcm` ready at the microphone (the speech
  // when null).
  std::shared_future<bool> StartSession(rux::OnlineRecognizerHelper* helper = nullptr,
                                        const std::string* pcm = nullptr) {
    capture_.script().PushPcm(pcm == nullptr ? speech_ : *pcm);
    if (helper == nullptr) helper = helper_.get();
    std::shared_future<bool> result = std::async(std::launch::async, [helper] {
      return helper->startRecognition(reinterpret_cast<void*>(&HostEvents::Record));
    });
    sessions_.push_back({helper, result});
    return result;
  }
  // Runs one session as StartSession does, to its end, and gives its
  // result; a session that hangs fails the test.
  bool RunSession(const std::string* pcm = nullptr) {
    std::shared_future<bool> session = StartSession(nullptr, pcm);
    if (!Ends(&session)) {
      ADD_FAILURE() << "The session did not end";
      return false;
    }
    return session.get();
  }
  // Stops (or with `cancel`, cancels) the fixture's session from the test
  // thread, as a host does, and gives the result. A stop that never returns
  // ends the test program within seconds: the session it hangs in can be
  // neither joined nor left behind.
  bool StopSession(bool cancel) {
    HangWatchdog watchdog(kReturnDeadlineMs);
    return helper_->stopRecognition(cancel);
  }
  static bool Ends(const std::shared_future<bool>* session, int ms = kSessionDeadlineMs) {
    return session->wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
  }
  // Waits for the peer's next line with `prefix` and gives the rest of it.
  std::string PeerLine(const std::string& prefix) {
    std::string line;
    EXPECT_TRUE(peer_->WaitForLine(prefix + " ", &line, kWaitDeadlineMs)) << prefix;
    return line.size() > prefix.size() ? line.substr(prefix.size() + 1) : std::string();
  }
  static bool HostHeard(const std::string& type) {
    return HostEvents::WaitFor(type, kSessionDeadlineMs);
  }

  HelperBaseDir dir_;
  ScriptedCapture capture_;
  std::string speech_;
  std::unique_ptr<rux::OnlineRecognizerHelper> helper_;
  // A second helper, for tests that need two.
  std::unique_ptr<rux::OnlineRecognizerHelper> other_helper_;
  std::unique_ptr<PythonPeer> peer_;

 private:
  struct RunningSession {
    rux::OnlineRecognizerHelper* helper;
    std::shared_future<bool> result;
  };

  void EndLeftSessions() {
    for (RunningSession& session : sessions_) {
      if (Ends(&session.result, 0)) continue;
      ADD_FAILURE() << "A session was left running; cancelling it";
      std::thread cancel([helper = session.helper] { helper->stopRecognition(true); });
      if (!Ends(&session.result)) {
        std::fprintf(stderr, "A recognition session hangs even after a cancel.\n");
        std::fflush(stderr);
        peer_.reset();
        std::_Exit(1);
      }
      cancel.join();
    }
  }

  std::vector<RunningSession> sessions_;
};

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_HOST_RECOGNIZER_SESSION_FIXTURE_H_
