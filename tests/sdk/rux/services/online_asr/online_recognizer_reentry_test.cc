// Hosts that call the recognizer back from its own callbacks while other
// threads of theirs go on feeding and setting: none of it may deadlock, and
// what would wait for the service's own thread is refused at once.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "quenlo6/rux_keys.h"
#include "tests/sdk/rux/services/online_asr/recognizer_fixture.h"
#include "tests/sdk/rux/services/online_asr/scripted_session.h"
#include "tests/support/gzip_text.h"
#include "tests/support/log_capture.h"

namespace tarvel {
namespace rux {
namespace testing {
namespace {

// A host thread that repeats one command until it is stopped.
class Repeater {
 public:
  explicit Repeater(std::function<void()> command)
      : thread_([this, command] {
          while (!stop_) command();
        }) {}
  ~Repeater() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

Parameter SomeParameters(CallBackBase* callback) {
  Parameter request(TARVEL_RUX_SET_PARAM);
  request.SetParam(TARVEL_RUX_CALLBACK, callback);
  request.SetParam(TARVEL_RUX_REMOTE_END_SILENCE, 700);
  request.SetParam(TARVEL_RUX_PARTIAL_MATCH_KEYWORDS, std::vector<std::string>{"mom"});
  return request;
}

struct OtherThreadCase {
  const char* name;
  std::function<void(ScriptedSession*, CallBackBase*)> command;
};

const std::vector<OtherThreadCase>& OtherThreadCases() {
  static const std::vector<OtherThreadCase> cases = {
      {"feeding", [](ScriptedSession* s, CallBackBase*) { s->Feed(Pcm(Tone(320))); }},
      {"setting parameters",
       [](ScriptedSession* s, CallBackBase* callback) { s->Invoke(SomeParameters(callback)); }},
  };
  return cases;
}

TEST(OnlineRecognizerReentryTest, SetParamFromTheFinalTranscriptWhileAnotherThreadWorks) {
  constexpr int kFinals = 30;
  for (const OtherThreadCase& c : OtherThreadCases()) {
    SCOPED_TRACE(c.name);
    ScriptedSession* session = nullptr;
    HookedCallback* self = nullptr;
    // Made before the service and gone after it, as a host's callback must.
    HookedCallback callback([&](const std::string& kind) {
      if (kind == TARVEL_RUX_CB_FINAL_TRANSCRIPT) session->Invoke(SomeParameters(self));
    });
    self = &callback;
    ScriptedSession s;
    session = &s;
    s.Invoke(CallbackRequest(&callback));
    s.server.AnswerStart(false);
    std::future<int> started = s.StartAsync();
    ASSERT_TRUE(s.server.WaitForTexts(1));
    {
      // From before the server is ready, while audio is still held back.
      Repeater other([&] { c.command(&s, &callback); });
      s.server.Push(kReady);
      EXPECT_EQ(started.get(), TARVEL_RUX_SUCCESS);
      for (int i = 0; i < kFinals; ++i) s.server.Push(Typed("speech_end", "call mom"));
      ASSERT_TRUE(callback.WaitFor(TARVEL_RUX_CB_FINAL_TRANSCRIPT, kFinals));
    }
    s.Finish();
    EXPECT_TRUE(callback.WaitFor(TARVEL_RUX_CB_RESULT));
  }
}

struct PartialCommandCase {
  const char* name;
  std::string intent;
  std::string signal;
};

// A partial transcript callback that calls commands while another thread
// feeds with volume records on: both take the session mutex and the callback
// mutex.
TEST(OnlineRecognizerReentryTest, CommandsFromThePartialTranscriptWhileAnotherThreadFeeds) {
  constexpr int kPartials = 30;
  const std::vector<PartialCommandCase> cases = {
      {"STOP", TARVEL_RUX_STOP, kEndSignal},
      {"CANCEL", TARVEL_RUX_CANCEL, kCancelSignal},
  };
  for (const PartialCommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSession* session = nullptr;
    std::atomic<int> partials{0};
    HookedCallback* self = nullptr;
    HookedCallback callback([&](const std::string& kind) {
      if (kind != TARVEL_RUX_CB_PARTIAL_TRANSCRIPT) return;
      // Keywords are guarded by the session mutex too.
      session->Invoke(SomeParameters(self));
      if (++partials == kPartials) session->Invoke(Request(c.intent));
    });
    self = &callback;
    ScriptedSession s;
    session = &s;
    s.Invoke(CallbackRequest(&callback));
    s.Invoke(SetParamRequest([](Parameter* r) { r->SetParam(TARVEL_RUX_ENABLE_CB_VOLUME, true); }));
    ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
    {
      Repeater feeder([&] { s.Feed(Pcm(Tone(320))); });
      for (int i = 0; i < kPartials; ++i) s.server.Push(Typed("partial_result", "ca"));
      ASSERT_TRUE(callback.WaitFor(TARVEL_RUX_CB_PARTIAL_TRANSCRIPT, kPartials));
      ASSERT_TRUE(s.server.WaitForTexts(2));
    }
    EXPECT_EQ(s.Count(c.signal), 1);
  }
}

struct StartFromCallbackCase {
  const char* name;
  std::string kind;  // the callback that calls START
  int code;
};

TEST(OnlineRecognizerReentryTest, StartFromACallbackThatWouldWaitForItselfIsRefused) {
  const std::vector<StartFromCallbackCase> cases = {
      // On the receiving thread, which START waits for.
      {"partial transcript", TARVEL_RUX_CB_PARTIAL_TRANSCRIPT, TARVEL_RUX_ERR_BAD_STATE},
      {"final transcript", TARVEL_RUX_CB_FINAL_TRANSCRIPT, TARVEL_RUX_ERR_BAD_STATE},
      // On the feeding thread, holding the session mutex.
      {"volume", TARVEL_RUX_CB_VOLUME, TARVEL_RUX_ERR_BAD_STATE},
      // On the callback queue, which START does not wait for: the next
      // session starts.
      {"result", TARVEL_RUX_CB_RESULT, TARVEL_RUX_SUCCESS},
  };
  for (const StartFromCallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSession* session = nullptr;
    std::promise<int> code;
    std::future<int> answered = code.get_future();
    std::atomic<bool> called{false};
    HookedCallback callback([&](const std::string& kind) {
      if (kind != c.kind || called.exchange(true)) return;
      code.set_value(session->Start());
    });
    ScriptedSession s;
    session = &s;
    s.Invoke(CallbackRequest(&callback));
    s.Invoke(SetParamRequest([](Parameter* r) { r->SetParam(TARVEL_RUX_ENABLE_CB_VOLUME, true); }));
    ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
    tarvel::testing::StderrCapture capture;
    s.Feed(Pcm(Tone(320)));
    s.server.Push(Typed("partial_result", "ca"));
    s.server.Push(Typed("speech_end", "call"));
    s.server.Push(kResultEnd);
    EXPECT_EQ(answered.get(), c.code);
    if (c.code == TARVEL_RUX_ERR_BAD_STATE) {
      EXPECT_TRUE(HasRecord(capture.Lines(), 'W',
                            "Refuse start from a transcript or volume callback: it would wait for "
                            "the receiving thread"));
      EXPECT_EQ(s.server.Connections(), 1);
    } else {
      EXPECT_EQ(s.server.Connections(), 2);
    }
    EXPECT_TRUE(callback.WaitFor(TARVEL_RUX_CB_RESULT));
  }
}

}  // namespace
}  // namespace testing
}  // namespace rux
}  // namespace tarvel
