// A host calling the recognizer helper from inside its callbacks and from
// other threads while a session runs.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/host_settings.h"
#include "host/online_recognizer_helper.h"
#include "host/recognizer_callback.h"
#include "quenlo6/online_recognizer_helper.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/utils/json_text.h"
#include "tests/host/host_events.h"
#include "tests/host/recognizer_session_fixture.h"
#include "tests/support/hang_watchdog.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_port.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace rux {
namespace {

using testing::AnsweringAtTheEndScript;
using testing::AnsweringScript;
using testing::HostEvent;
using testing::HostEvents;
using testing::ResultAction;
using testing::SendAction;
using testing::SleepAction;
using testing::StderrCapture;
using testing::StdoutCapture;

const char kPartial[] = "TARVEL_RUX_CB_PARTIAL_TRANSCRIPT";
const char kFinal[] = "TARVEL_RUX_CB_FINAL_TRANSCRIPT";
const char kResult[] = "TARVEL_RUX_CB_RESULT";
const char kError[] = "TARVEL_RUX_CB_ERROR";
// What a host hears of a start that is refused.
const HostEvent kStartRefused{-1, "SDK_INIT_ERROR", "启动识别失败"};

class OnlineRecognizerGuardTest : public testing::RecognizerSessionFixture {
 protected:
  testing::SyncCounter error_callback_stops_;
};

// A final transcript that the server marks as garbage is an error callback
// on the callback queue that leaves the session open; the real final comes
// on the receiving thread, which holds the session, while the host is still
// in its error callback. The host stops the session from every callback, the
// error callback's stop first.
TEST_F(OnlineRecognizerGuardTest, StopsFromEveryCallbackWhileAFinalComesDuringAQueuedError) {
  Json::Value script;
  script["on_frame"]["3"].append(SendAction("speech_end", "GARBAGE"));
  script["on_frame"]["3"].append(SleepAction(300));
  script["on_frame"]["3"].append(SendAction("speech_end", "你好"));
  script["on_frame"]["3"].append(ResultAction(testing::kDialogueResult));
  StartPeer(JsonToString(script));
  OnlineRecognizerHelper* helper = helper_.get();
  HostEvents::React([this, helper](const HostEvent& event) {
    if (event.type == kError) {
      // Bounded, so that a final held back behind this callback shows as a
      // missing event rather than as a wait without end.
      HostEvents::WaitFor(kFinal, 3000);
      error_callback_stops_.Increment();
    } else if (event.type == kFinal && error_callback_stops_.WaitAtLeast(1)) {
      // Not a wait for a state: it gives the error callback's stop the time
      // to reach the service, which waits there for this thread.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    helper->stopRecognition(false);
  });
  StdoutCapture out;
  StderrCapture err;
  EXPECT_TRUE(RunSession());
  const std::vector<HostEvent> heard = HostEvents::All();
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ((HostEvent{-1, kError, "TARVEL_RUX_CB_ERROR: 8"}), heard[0]);
  EXPECT_EQ((HostEvent{0, kFinal, "你好"}), heard[1]);
}

// Every callback of the session tries to start another one; each try is
// refused at once and the session runs on to its end.
TEST_F(OnlineRecognizerGuardTest, AStartFromInsideACallbackIsRefusedAndTheSessionGoesOn) {
  StartPeer(AnsweringScript());
  OnlineRecognizerHelper* helper = helper_.get();
  HostEvents::React([helper](const HostEvent& event) {
    if (event.code == 0) helper->startRecognition(reinterpret_cast<void*>(&HostEvents::Record));
  });
  StdoutCapture out;
  StderrCapture err;
  EXPECT_TRUE(RunSession());
  EXPECT_EQ((std::vector<HostEvent>{{0, kPartial, "ni"},
                                    kStartRefused,
                                    {0, kFinal, "你好"},
                                    kStartRefused,
                                    {0, kResult, testing::kDialogueResult},
                                    kStartRefused}),
            HostEvents::All());
  EXPECT_EQ("你好", g_last_answer.Get());
  EXPECT_NE(std::string::npos, err.Stop().find("Start error: a recognition session is running\n"));
}

// A host that starts again whenever it is told -1, up to a great many tries:
// the session's error is told, the start from inside it is refused and told
// once that callback has returned, and a start from inside that refusal is
// refused through its result alone, so the retries end with the session.
TEST_F(OnlineRecognizerGuardTest, AHostThatRetriesOnEveryErrorEndsNormally) {
  UsePort(testing::ClosedLoopbackPort());
  OnlineRecognizerHelper* helper = helper_.get();
  std::atomic<int> tries{0};
  std::atomic<int> refused{0};
  HostEvents::React([helper, &tries, &refused](const HostEvent& event) {
    if (event.code != -1 || tries >= 100000) return;
    ++tries;
    if (!helper->startRecognition(reinterpret_cast<void*>(&HostEvents::Record))) ++refused;
  });
  StdoutCapture out;
  StderrCapture err;
  EXPECT_TRUE(RunSession());
  HostEvents::React(nullptr);
  EXPECT_EQ((std::vector<HostEvent>{{-1, kError, "TARVEL_RUX_CB_ERROR: 6"}, kStartRefused}),
            HostEvents::All());
  EXPECT_EQ(2, tries.load());
  EXPECT_EQ(2, refused.load());

  // The helper takes the next session as ever.
  HostEvents::Clear();
  StartPeer(AnsweringScript());
  EXPECT_TRUE(RunSession());
  EXPECT_EQ(3u, HostEvents::All().size());
}

// The same host starting again from another thread while a session runs:
// its refusal is told at once, the start from inside that is told once it
// has returned, and the one inside that through its result alone.
TEST_F(OnlineRecognizerGuardTest, AHostThatRetriesOnEveryRefusalFromAnotherThreadEndsNormally) {
  StartPeer(AnsweringAtTheEndScript());
  std::shared_future<bool> run = StartSession();
  ASSERT_TRUE(HostHeard(kPartial));
  OnlineRecognizerHelper* helper = helper_.get();
  std::atomic<int> tries{0};
  HostEvents::React([helper, &tries](const HostEvent& event) {
    if (event.code != -1 || tries >= 100000) return;
    ++tries;
    helper->startRecognition(reinterpret_cast<void*>(&HostEvents::Record));
  });
  StdoutCapture out;
  StderrCapture err;
  EXPECT_FALSE(helper->startRecognition(reinterpret_cast<void*>(&HostEvents::Record)));
  HostEvents::React(nullptr);
  EXPECT_EQ(2, tries.load());
  EXPECT_EQ(2, HostEvents::Count("SDK_INIT_ERROR"));
  EXPECT_TRUE(StopSession(false));
  ASSERT_TRUE(Ends(&run));
  EXPECT_TRUE(run.get());
  EXPECT_EQ(1, HostEvents::Count(kResult));
}

// Two host threads start a session on one helper at the same moment: one
// runs it, the other is refused at once, and neither touches what the
// other's claim set up.
TEST_F(OnlineRecognizerGuardTest, TwoStartsAtOnceOnOneHelperRunOneSession) {
  testing::HangWatchdog watchdog;
  StartPeer(AnsweringAtTheEndScript());
  capture_.script().PushPcm(speech_);
  OnlineRecognizerHelper* helper = helper_.get();
  testing::Gate go;
  auto start = [helper, &go] {
    go.Wait();
    return helper->startRecognition(reinterpret_cast<void*>(&HostEvents::Record));
  };
  std::future<bool> starts[] = {std::async(std::launch::async, start),
                                std::async(std::launch::async, start)};
  StdoutCapture out;
  StderrCapture err;
  go.Open();
  auto ready = [](std::future<bool>& start_result) {
    return start_result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
  };
  // The session runs until the host stops it, so the refused start is the
  // one that returns first.
  ASSERT_TRUE(testing::Eventually([&] { return ready(starts[0]) || ready(starts[1]); }));
  const int refused = ready(starts[0]) ? 0 : 1;
  EXPECT_FALSE(starts[refused].get());
  ASSERT_TRUE(HostHeard(kPartial));
  EXPECT_TRUE(StopSession(false));
  EXPECT_TRUE(starts[1 - refused].get());
  EXPECT_EQ(1, HostEvents::Count(kResult));
  EXPECT_EQ(1, HostEvents::Count("SDK_INIT_ERROR"));
}

// A second start, on the same helper or on another one, while a session
// runs: refused at once, and the running session keeps its host and its end.
TEST_F(OnlineRecognizerGuardTest, AStartWhileASessionRunsIsRefusedAndTheSessionGoesOn) {
  StartPeer(AnsweringAtTheEndScript());
  other_helper_ = std::make_unique<OnlineRecognizerHelper>();
  for (OnlineRecognizerHelper* second : {helper_.get(), other_helper_.get()}) {
    SCOPED_TRACE(second == helper_.get() ? "the same helper" : "another helper");
    HostEvents::Clear();
    StdoutCapture out;
    StderrCapture err;
    std::shared_future<bool> run = StartSession();
    ASSERT_TRUE(HostHeard(kPartial));
    const std::string no_speech;
    std::shared_future<bool> refused = StartSession(second, &no_speech);
    ASSERT_TRUE(Ends(&refused));
    EXPECT_FALSE(refused.get());
    EXPECT_TRUE(StopSession(false));
    ASSERT_TRUE(Ends(&run));
    EXPECT_TRUE(run.get());
    EXPECT_EQ((std::vector<HostEvent>{{0, kPartial, "ni"},
                                      kStartRefused,
                                      {0, kFinal, "你好"},
                                      {0, kResult, testing::kDialogueResult}}),
              HostEvents::All());
    EXPECT_EQ("你好", g_last_answer.Get());
  }
}

TEST_F(OnlineRecognizerGuardTest, AServerThatGoesQuietAfterTheEndSignalEndsTheSession) {
  SetRecognizerHelperWaitsForTesting(300, kFeedRecheckMs);
  Json::Value script;
  script["on_frame"]["3"].append(SendAction("partial_result", "ni"));
  StartPeer(JsonToString(script));
  StdoutCapture out;
  StderrCapture err;
  std::shared_future<bool> run = StartSession();
  ASSERT_TRUE(HostHeard(kPartial));
  EXPECT_TRUE(StopSession(false));
  ASSERT_TRUE(Ends(&run));
  EXPECT_TRUE(run.get());
  EXPECT_EQ((std::vector<HostEvent>{{0, kPartial, "ni"}, {-1, kError, "TARVEL_RUX_CB_ERROR: 5"}}),
            HostEvents::All());
  EXPECT_NE(std::string::npos, out.Stop().find("识别异常, 错误码是: 5\n"));
  EXPECT_NE(
      std::string::npos,
      err.Stop().find("No end of the session within 300 ms of the end signal: cancelling it\n"));
  EXPECT_NE(std::string::npos, PeerLine("TEXT").find("end"));
  EXPECT_NE(std::string::npos, PeerLine("TEXT").find("cancel"));
  PeerLine("CLOSED");
}

TEST_F(OnlineRecognizerGuardTest, AnEventAfterTheSessionReachesNoHost) {
  StartPeer(AnsweringScript());
  StdoutCapture out;
  StderrCapture err;
  ASSERT_TRUE(RunSession());
  HostEvents::Clear();
  Parameter late(TARVEL_RUX_CB_INTENT);
  late.SetParam(TARVEL_RUX_CB_TYPE, TARVEL_RUX_CB_FINAL_TRANSCRIPT);
  late.SetParam(TARVEL_RUX_CB_INFO, std::string("late"));
  OnlineRecognizerHelper::RecognizerCallBack::Instance()->CallBack(late);
  EXPECT_TRUE(HostEvents::All().empty());
  EXPECT_NE(std::string::npos, out.Stop().find("语音识别结果: late\n"));
}

// How the helper feeds the captured audio: the host hears one volume event
// for every feed once the server is ready, and the server counts the Speex
// frames of 640 bytes of PCM each that the feeds made.
class OnlineRecognizerFeedTest : public testing::RecognizerSessionFixture {
 protected:
  OnlineRecognizerFeedTest() { helper_->setRecognitionParams(5000, 1000, true, true); }

  static int Feeds() { return HostEvents::Count("TARVEL_RUX_CB_VOLUME"); }
};

TEST_F(OnlineRecognizerFeedTest, NoFeedCarriesMoreThan640Bytes) {
  StartPeer(AnsweringScript());
  StdoutCapture out;
  StderrCapture err;
  // The speech waits at the microphone while the SDK starts.
  EXPECT_TRUE(RunSession());
  PeerLine("START");
  const int frames = std::stoi(PeerLine("CLOSED"));
  EXPECT_GE(frames, 12);
  EXPECT_LE(frames, Feeds());
}

// With the feeder's own look at the session's end a minute apart, only the
// recorder's wake-up after each packet moves the feeding on: the server needs
// a dozen frames, fed one per packet of the live microphone.
TEST_F(OnlineRecognizerFeedTest, EachPacketWakesTheFeeder) {
  SetRecognizerHelperWaitsForTesting(kSessionEndWaitMs, 60000);
  StartPeer(AnsweringScript());
  StdoutCapture out;
  StderrCapture err;
  EXPECT_TRUE(RunSession());
  EXPECT_EQ(1, HostEvents::Count(kResult));
}

// An error that leaves the server's session open ends the helper's session;
// a backlog of seconds of audio is not fed after it.
TEST_F(OnlineRecognizerFeedTest, FeedingEndsWithTheSession) {
  Json::Value script;
  script["on_frame"]["3"].append(SendAction("speech_end", "GARBAGE"));
  StartPeer(JsonToString(script));
  const std::string backlog(3 * 32000, '\x02');
  StdoutCapture out;
  StderrCapture err;
  EXPECT_TRUE(RunSession(&backlog));
  const std::vector<HostEvent> heard = HostEvents::All();
  int fed_after_error = -1;
  for (const HostEvent& event : heard) {
    if (event.type == kError) fed_after_error = 0;
    if (event.type == "TARVEL_RUX_CB_VOLUME" && fed_after_error >= 0) ++fed_after_error;
  }
  ASSERT_GE(fed_after_error, 0) << "no error heard";
  // A feed under way when the error came may still finish, and one more may
  // slip in before the error callback marks the session's end: a few at
  // most, of the backlog's 150.
  EXPECT_LT(fed_after_error, 10);
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
