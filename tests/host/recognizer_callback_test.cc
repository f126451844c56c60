#include "host/recognizer_callback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/tarvel/base/mutex.h"
#include "host/host_settings.h"
#include "host/microphone_recorder.h"
#include "quenlo6/quenlo6.h"
#include "tests/host/fake_capture_source.h"
#include "tests/host/host_events.h"
#include "tests/support/hang_watchdog.h"
#include "tests/support/log_capture.h"
#include "tests/support/returns_within.h"
#include "tests/support/sync_points.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace rux {
namespace {

using testing::HostEvent;
using testing::HostEvents;
using testing::StderrCapture;
using testing::StdoutCapture;

// The text is cut only when a non-empty value is closed and another member follows, at whatever
// depth it is nested. So {"query":"x","displayText":"你好"} gives nothing although it is valid JSON,
// and an empty value counts as not found. The cut-off inputs check that the search does not depend
// on the text being complete.
TEST(CutDisplayTextTest, CutsOnlyAMemberFollowedByAnother) {
  struct Case {
    const char* name;
    std::string info;
    bool found;
    std::string answer;
  };
  const Case cases[] = {
      {"compact, another member follows", R"({"displayText":"你好","query":"x"})", true, "你好"},
      {"nested in a result", R"({"a":{"displayText":"今天晴","b":1},"c":"d"})", true, "今天晴"},
      {"last member", R"({"query":"x","displayText":"你好"})", false, ""},
      {"absent", R"({"query":"x","text":"你好"})", false, ""},
      {"empty", R"({"displayText":"","query":"x"})", false, ""},
      {"at the very start", R"(displayText":"x","y")", false, ""},
      {"cut off after the name", R"({"displayText)", false, ""},
      {"cut off after the colon", R"({"displayText":)", false, ""},
      {"cut off after the quote", R"({"displayText":")", false, ""},
      {"one character left", R"({"displayText":"a)", false, ""},
      {"empty result", "", false, ""},
  };
  for (const Case& c : cases) {
    // Starts empty for each case, so an answer left over from the previous case cannot pass for
    // this one.
    std::string answer;
    EXPECT_EQ(c.found, CutDisplayText(c.info, &answer)) << c.name;
    EXPECT_EQ(c.answer, answer) << c.name;
  }
}

// A null info or a negative code leaves that parameter out of the record altogether, which differs
// from setting it to an empty string; a code of 0 would still be set.
Parameter Callback(const std::string& kind, const char* info, int code = -1) {
  Parameter record(TARVEL_RUX_CB_INTENT);
  record.SetParam(TARVEL_RUX_CB_TYPE, kind);
  if (info != nullptr) record.SetParam(TARVEL_RUX_CB_INFO, std::string(info));
  if (code >= 0) record.SetParam(TARVEL_RUX_ERROR_CODE, code);
  return record;
}

// A helper whose host function is stored (by a session that cannot start)
// and that is attached to the callback object, as during a session. The
// session's recorder meets an input that does not open, never a microphone.
class RecognizerCallBackTest : public ::testing::Test {
 protected:
  RecognizerCallBackTest() {
    capture_.script().FailOpen();
    HostEvents::Clear();
    g_config_path = temp_.File("missing");
    StderrCapture quiet;
    StdoutCapture quiet_out;
    // The start must fail, yet it still stores the host function in the helper, which is all these
    // tests need from it. The input is scripted to fail and the config path set before this call,
    // as the session may use both.
    EXPECT_FALSE(helper_.startRecognition(reinterpret_cast<void*>(&HostEvents::Record)));
    callback_ = OnlineRecognizerHelper::RecognizerCallBack::Instance();
    EXPECT_TRUE(callback_->Attach(&helper_));
  }
  // The reaction goes first because it may refer to locals of a test body that has already ended.
  // Detaching happens here, while helper_ still exists, since members are destroyed only after
  // this body. Tests that have already detached come through here too, so a second detach has to
  // be harmless.
  ~RecognizerCallBackTest() override {
    HostEvents::React(nullptr);
    testing::HangWatchdog watchdog(testing::kReturnDeadlineMs);
    callback_->Detach(&helper_);
  }

  // Runs a final-transcript callback on a thread of its own, as the SDK does.
  std::thread CallBackOnItsOwnThread() {
    return std::thread([this] {
      StdoutCapture out;
      callback_->CallBack(Callback(TARVEL_RUX_CB_FINAL_TRANSCRIPT, "x"));
    });
  }

  testing::TempDir temp_;
  testing::ScriptedCapture capture_;
  OnlineRecognizerHelper helper_;
  OnlineRecognizerHelper::RecognizerCallBack* callback_ = nullptr;
};

// Except for remote silence, stop_before is the opposite of stop_after, so a kind that left the
// flag alone would fail. Partial transcripts and volume clear the flag, while the other kinds
// leave it set. In the error case the code 5 appears in the console and in the event text, but the
// host's numeric argument is -1.
TEST_F(RecognizerCallBackTest, EachKindReachesTheHostAsTheTableSays) {
  struct Case {
    Parameter record;
    bool stop_before;
    bool stop_after;
    std::vector<HostEvent> host;
    std::string console;
    std::string last_answer;
  };
  const std::string result = R"({"displayText":"你好","query":"ni hao"})";
  const std::vector<Case> cases = {
      {Callback(TARVEL_RUX_CB_ERROR, nullptr, 5),
       false,
       true,
       {{-1, "TARVEL_RUX_CB_ERROR", "TARVEL_RUX_CB_ERROR: 5"}},
       "识别异常, 错误码是: 5\n",
       ""},
      {Callback(TARVEL_RUX_CB_FINAL_TRANSCRIPT, "打电话"),
       false,
       true,
       {{0, "TARVEL_RUX_CB_FINAL_TRANSCRIPT", "打电话"}},
       "语音识别结果: 打电话\n",
       ""},
      {Callback(TARVEL_RUX_CB_PARTIAL_TRANSCRIPT, "打"),
       true,
       false,
       {{0, "TARVEL_RUX_CB_PARTIAL_TRANSCRIPT", "打"}},
       "\n中间识别结果: 打\n",
       ""},
      {Callback(TARVEL_RUX_CB_REMOTE_SILENCE, nullptr), true, true, {}, "检测不到声音了:\n", ""},
      {Callback(TARVEL_RUX_CB_RESULT, result.c_str()),
       false,
       true,
       {{0, "TARVEL_RUX_CB_RESULT", result}},
       "\n语义分析查询结果: " + result + "\n",
       "你好"},
      {Callback(TARVEL_RUX_CB_RESULT, R"({"query":"x"})"),
       false,
       true,
       {{0, "TARVEL_RUX_CB_RESULT", R"({"query":"x"})"}},
       "\n语义分析查询结果: {\"query\":\"x\"}\n",
       kNoAnswerText},
      {Callback(TARVEL_RUX_CB_NLU, "nlu"), false, true, {}, "TARVEL_RUX_CB_NLU: nlu\n", ""},
      {Callback(TARVEL_RUX_CB_VOLUME, "42"),
       true,
       false,
       {{0, "TARVEL_RUX_CB_VOLUME", "42"}},
       "TARVEL_RUX_CB_VOLUME: 42\n",
       ""},
      {Callback("TARVEL_RUX_CB_SOMETHING_NEW", "x"),
       false,
       true,
       {{-1, "TARVEL_RUX_CB_SOMETHING_NEW", "TARVEL_RUX_CB_SOMETHING_NEW"}},
       "",
       ""},
  };
  for (const Case& c : cases) {
    const std::string kind = c.record.GetParam(TARVEL_RUX_CB_TYPE).AsString();
    SCOPED_TRACE(kind);
    HostEvents::Clear();
    // A stale answer is planted so that each case proves it is replaced: by the cut text, by
    // kNoAnswerText when a result has none, or by nothing for the other kinds.
    g_last_answer.Set("an older answer");
    g_stop_recording = c.stop_before;
    StdoutCapture out;
    StderrCapture err;
    callback_->CallBack(c.record);
    EXPECT_EQ(c.console, out.Stop());
    const std::string printed = err.Stop();
    // Position 0 means the trace line must come first in the error output, not merely appear in
    // it.
    EXPECT_EQ(0u, printed.find("RecognizerCallBack::CallBack() invoked: type:" + kind + " info:"))
        << printed;
    EXPECT_EQ(c.stop_after, g_stop_recording.load());
    EXPECT_EQ(c.last_answer, g_last_answer.Get());
    // Remote silence and NLU expect an empty list, so events that should not be sent are caught as
    // well.
    EXPECT_EQ(c.host, HostEvents::All());
  }
}

// The record holds UTF-8, and both the console line and the host's copy must come out converted:
// 你好 becomes the four bytes C4 E3 BA C3.
TEST_F(RecognizerCallBackTest, TheHostHearsItsOwnCharacterSet) {
  ASSERT_TRUE(SetSdkHostCharset("GBK"));
  StdoutCapture out;
  StderrCapture err;
  callback_->CallBack(Callback(TARVEL_RUX_CB_FINAL_TRANSCRIPT, "你好"));
  const std::string gbk = "\xC4\xE3\xBA\xC3";
  EXPECT_EQ("\xD3\xEF\xD2\xF4\xCA\xB6\xB1\xF0\xBD\xE1\xB9\xFB: " + gbk + "\n", out.Stop());
  err.Stop();
  // The setting is not tied to the fixture, so it is put back here for the tests that follow.
  ASSERT_TRUE(SetSdkHostCharset("UTF-8"));
  EXPECT_EQ((std::vector<HostEvent>{{0, "TARVEL_RUX_CB_FINAL_TRANSCRIPT", gbk}}),
            HostEvents::All());
}

// A transcript is the server's text: its control bytes must not retitle,
// clear or type into the terminal the result is printed on. The host itself
// still hears the text as it came.
TEST_F(RecognizerCallBackTest, ControlBytesOfAResultArePrintedEscaped) {
  const std::string text = "\x1b]0;owned\x07\x1b[2J\x1b[6n";
  StdoutCapture out;
  StderrCapture err;
  callback_->CallBack(Callback(TARVEL_RUX_CB_FINAL_TRANSCRIPT, text.c_str()));
  EXPECT_EQ("语音识别结果: \\x1b]0;owned\\x07\\x1b[2J\\x1b[6n\n", out.Stop());
  const std::string printed = err.Stop();
  EXPECT_NE(std::string::npos, printed.find("info:\\x1b]0;owned\\x07")) << printed;
  EXPECT_EQ(std::string::npos, printed.find_first_of("\x1b\x07")) << printed;
  EXPECT_EQ((std::vector<HostEvent>{{0, "TARVEL_RUX_CB_FINAL_TRANSCRIPT", text}}),
            HostEvents::All());
}

// Detaching cuts off only the host; the console and trace output still appear.
TEST_F(RecognizerCallBackTest, ACallbackAfterDetachingReachesNoHost) {
  callback_->Detach(&helper_);
  EXPECT_EQ(nullptr, callback_->attached());
  StdoutCapture out;
  StderrCapture err;
  callback_->CallBack(Callback(TARVEL_RUX_CB_FINAL_TRANSCRIPT, "late"));
  EXPECT_EQ("语音识别结果: late\n", out.Stop());
  EXPECT_NE(std::string::npos, err.Stop().find("type:TARVEL_RUX_CB_FINAL_TRANSCRIPT info:late"));
  EXPECT_TRUE(HostEvents::All().empty());
}

TEST_F(RecognizerCallBackTest, DetachWaitsForACallbackStillWithTheHostOnAnotherThread) {
  testing::Gate host_returns;
  HostEvents::React([&](const HostEvent&) { host_returns.Wait(); });
  StderrCapture err;
  std::thread sdk_thread = CallBackOnItsOwnThread();
  // The detach may start only once the callback is inside the host function; otherwise it could
  // finish before there was anything to wait for.
  ASSERT_TRUE(HostEvents::WaitFor(TARVEL_RUX_CB_FINAL_TRANSCRIPT, testing::kWaitDeadlineMs));
  // A detach that never returns can be neither joined nor left behind (the
  // callback object's end at exit would wait for it): past the wait below,
  // the watchdog ends the test program.
  testing::HangWatchdog watchdog(2 * testing::kReturnDeadlineMs);
  // Declared after the watchdog, so it is destroyed first: the destructor of a std::async future
  // blocks until its task ends, and the watchdog still covers that.
  std::future<void> detached =
      std::async(std::launch::async, [this] { callback_->Detach(&helper_); });
  EXPECT_EQ(std::future_status::timeout, detached.wait_for(std::chrono::milliseconds(200)));
  // The helper is already unlinked while the detach is still waiting, so a new callback would not
  // find it.
  EXPECT_EQ(nullptr, callback_->attached());
  host_returns.Open();
  EXPECT_EQ(std::future_status::ready,
            detached.wait_for(std::chrono::milliseconds(testing::kReturnDeadlineMs)));
  sdk_thread.join();
}

// The reaction runs on the thread that is delivering the callback, so a detach that waited for all
// running callbacks would wait for itself.
TEST_F(RecognizerCallBackTest, DetachFromInsideACallbackDoesNotWaitForThatCallback) {
  HostEvents::React([this](const HostEvent&) { callback_->Detach(&helper_); });
  StderrCapture err;
  std::thread sdk_thread = CallBackOnItsOwnThread();
  {
    // A thread that waits for itself cannot be joined.
    testing::HangWatchdog watchdog(testing::kReturnDeadlineMs);
    sdk_thread.join();
  }
  EXPECT_EQ(nullptr, callback_->attached());
}

// No session was started on this helper, so it has no host function, and the call must return
// without printing an error.
TEST(OnlineRecognizerHelperTest, CallCSharpWithoutAHostFunctionDoesNothing) {
  OnlineRecognizerHelper helper;
  StderrCapture err;
  helper.callCSharp(0, "kind", "info");
  EXPECT_EQ("", err.Stop());
  EXPECT_EQ(5, helper.Add(2, 3));
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
