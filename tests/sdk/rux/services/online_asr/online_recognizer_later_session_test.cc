// Sessions on a service that has already run sessions: how the end of one
// leaves the marks, the held audio and the keywords of the next, a host that
// feeds while the server talks, and callbacks that start the next session.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "quenlo6/rux_keys.h"
#include "tests/sdk/rux/services/online_asr/recognizer_fixture.h"
#include "tests/sdk/rux/services/online_asr/scripted_session.h"
#include "tests/sdk/rux/services/online_asr/scripted_ws_client.h"
#include "tests/support/gzip_text.h"
#include "tests/support/returns_within.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace rux {
namespace testing {
namespace {

using tarvel::testing::kReturnDeadlineMs;

constexpr char kServerError[] = "{\"type\":\"server_error\"}";

struct PreviousEndCase {
  const char* name;
  std::function<void(ScriptedSession*)> run;
};

// One session of each way a session ends.
const std::vector<PreviousEndCase>& PreviousEnds() {
  static const std::vector<PreviousEndCase> cases = {
      {"after a result",
       [](ScriptedSession* s) {
         ASSERT_EQ(s->Start(), TARVEL_RUX_SUCCESS);
         s->Finish();
       }},
      {"after a STOP",
       [](ScriptedSession* s) {
         ASSERT_EQ(s->Start(), TARVEL_RUX_SUCCESS);
         s->Invoke(Request(TARVEL_RUX_STOP));
         ASSERT_EQ(s->Count(kEndSignal), 1);
         s->Finish();
       }},
      {"after a CANCEL",
       [](ScriptedSession* s) {
         ASSERT_EQ(s->Start(), TARVEL_RUX_SUCCESS);
         s->Invoke(Request(TARVEL_RUX_CANCEL));
         ASSERT_EQ(s->Count(kCancelSignal), 1);
         ASSERT_TRUE(s->server.WaitForEnd());
       }},
      {"after an error",
       [](ScriptedSession* s) {
         ASSERT_EQ(s->Start(), TARVEL_RUX_SUCCESS);
         s->server.Push(kServerError);
         ASSERT_TRUE(s->server.WaitForEnd());
       }},
  };
  return cases;
}

// The newest texts the server received since `from` frames and texts, in
// order, frames as ScriptedServer::kFrameEntry.
std::vector<std::string> SequenceSince(ScriptedSession* s, size_t from) {
  const std::vector<std::string> sequence = s->server.Sequence();
  return std::vector<std::string>(sequence.begin() + static_cast<std::ptrdiff_t>(from),
                                  sequence.end());
}

struct WhileConnectingCase {
  const char* name;
  bool server_connected;  // else the connect is still being made
  std::string intent;
};

TEST(OnlineRecognizerLaterSessionTest, StopOrCancelWhileConnectingEndsEverySessionAfterTheFirst) {
  const std::vector<WhileConnectingCase> commands = {
      {"STOP while connecting", false, TARVEL_RUX_STOP},
      {"STOP while the server is not ready", true, TARVEL_RUX_STOP},
      {"CANCEL while the server is not ready", true, TARVEL_RUX_CANCEL},
  };
  const std::string block = Pcm(Tone(640));  // two frames
  for (const PreviousEndCase& previous : PreviousEnds()) {
    for (const WhileConnectingCase& c : commands) {
      SCOPED_TRACE(std::string(previous.name) + ", " + c.name);
      ScriptedSession s;
      previous.run(&s);
      if (::testing::Test::HasFatalFailure()) return;
      const size_t texts = s.server.Texts().size();
      const size_t from = s.server.Sequence().size();
      std::future<int> started;
      if (c.server_connected) {
        s.server.AnswerStart(false);
        started = s.StartAsync();
        ASSERT_TRUE(s.server.WaitForTexts(texts + 1));
      } else {
        s.server.HoldConnects();
        started = s.StartAsync();
        ASSERT_TRUE(s.server.WaitForHeldConnect());
      }
      s.Feed(block);
      s.Invoke(Request(c.intent));
      if (c.intent == TARVEL_RUX_CANCEL) {
        ASSERT_TRUE(s.server.WaitForTexts(texts + 2, kReturnDeadlineMs));
        EXPECT_EQ(SequenceSince(&s, from).back(), kCancelSignal);
        EXPECT_EQ(started.get(), TARVEL_RUX_SUCCESS);
      } else {
        s.server.ReleaseConnects();
        if (c.server_connected) s.server.Push(kReady);
        EXPECT_EQ(started.get(), TARVEL_RUX_SUCCESS);
        // The audio fed before the STOP, then the end signal.
        ASSERT_TRUE(s.server.WaitForTexts(texts + 2, kReturnDeadlineMs));
        const std::vector<std::string> sent = SequenceSince(&s, from);
        EXPECT_EQ(std::vector<std::string>(sent.begin() + 1, sent.end()),
                  (std::vector<std::string>{ScriptedServer::kFrameEntry,
                                            ScriptedServer::kFrameEntry, kEndSignal}));
        s.callback.Clear();
        s.Finish();
        EXPECT_TRUE(s.callback.WaitFor(TARVEL_RUX_CB_RESULT, 1, kReturnDeadlineMs));
      }
      // The service is free for the next session.
      ASSERT_TRUE(s.server.WaitForEnd());
      s.server.AnswerStart(true);
      EXPECT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
      EXPECT_EQ(s.server.Connections(), 3);
    }
  }
}

struct StopAfterReadyCase {
  const char* name;
  bool wait_for_start;  // STOP once START has returned, else while it waits
};

TEST(OnlineRecognizerLaterSessionTest, AudioFedBeforeAStopGoesOutBeforeTheEndSignal) {
  constexpr int kBlocks = 25;
  const std::string block = Pcm(Tone(320));  // one frame each
  for (const StopAfterReadyCase& c : {StopAfterReadyCase{"STOP while START waits", false},
                                      StopAfterReadyCase{"STOP as soon as START returned", true}}) {
    SCOPED_TRACE(c.name);
    ScriptedSession s;
    s.server.AnswerStart(false);
    std::future<int> started = s.StartAsync();
    ASSERT_TRUE(s.server.WaitForTexts(1));
    for (int i = 0; i < kBlocks; ++i) s.Feed(block);
    if (!c.wait_for_start) s.Invoke(Request(TARVEL_RUX_STOP));
    s.server.Push(kReady);
    EXPECT_EQ(started.get(), TARVEL_RUX_SUCCESS);
    if (c.wait_for_start) s.Invoke(Request(TARVEL_RUX_STOP));
    ASSERT_TRUE(s.server.WaitForTexts(2, kReturnDeadlineMs));
    std::vector<std::string> expected(kBlocks, ScriptedServer::kFrameEntry);
    expected.push_back(kEndSignal);
    EXPECT_EQ(SequenceSince(&s, 1), expected);
  }
}

struct KeywordsAfterStopCase {
  const char* name;
  bool server_connected;  // STOP after the start message went out
};

TEST(OnlineRecognizerLaterSessionTest, KeywordsSetAfterAKeptStopAreForTheNextSession) {
  auto keywords = [](const std::string& word) {
    return SetParamRequest([&](Parameter* r) {
      r->SetParam(TARVEL_RUX_ONLINE_ASR_MODE, std::string("keywords"));
      r->SetParam(TARVEL_RUX_PERFECT_MATCH_KEYWORDS, std::vector<std::string>{word});
    });
  };
  for (const KeywordsAfterStopCase& c : {KeywordsAfterStopCase{"while connecting", false},
                                         KeywordsAfterStopCase{"before ready", true}}) {
    SCOPED_TRACE(c.name);
    ScriptedSession s;
    s.Invoke(keywords("now"));
    std::future<int> started;
    if (c.server_connected) {
      s.server.AnswerStart(false);
      started = s.StartAsync();
      ASSERT_TRUE(s.server.WaitForTexts(1));
    } else {
      s.server.HoldConnects();
      started = s.StartAsync();
      ASSERT_TRUE(s.server.WaitForHeldConnect());
    }
    s.Invoke(Request(TARVEL_RUX_STOP));
    s.Invoke(keywords("next"));
    s.server.ReleaseConnects();
    if (c.server_connected) s.server.Push(kReady);
    EXPECT_EQ(started.get(), TARVEL_RUX_SUCCESS);
    // The stopped session asked with its own keywords.
    EXPECT_EQ(s.StartMessage()["query_context"], "now");
    s.Finish();
    s.server.AnswerStart(true);
    ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
    EXPECT_EQ(s.StartMessage()["query_context"], "next");
    EXPECT_EQ(s.StartMessage()["scene"], "keywords");
  }
}

// A feed whose frames the network holds up holds up neither the server's
// messages nor a STOP; the end signal still follows its frames.
TEST(OnlineRecognizerLaterSessionTest, AFeedThatSendsHoldsBackNeitherMessagesNorStop) {
  ScriptedSession s;
  ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
  s.Finish();
  ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
  const size_t from = s.server.Sequence().size();
  s.server.HoldFrames();
  const std::string block = Pcm(Tone(640));  // two frames
  std::thread feeder([&] { s.Feed(block); });
  ASSERT_TRUE(s.server.WaitForHeldFrame());
  s.server.Push(Typed("partial_result", "ca"));
  // Each wait is half the usual, so that both fit in the hang deadline.
  const bool delivered =
      s.callback.WaitFor(TARVEL_RUX_CB_PARTIAL_TRANSCRIPT, 1, kReturnDeadlineMs / 2);
  const bool stopped = tarvel::testing::ReturnsWithin(
      [service = &s.service] { service->Invoke(Request(TARVEL_RUX_STOP)); }, kReturnDeadlineMs / 2);
  const int end_signals_while_held = s.Count(kEndSignal);
  s.server.ReleaseFrames();
  feeder.join();
  EXPECT_TRUE(delivered);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(end_signals_while_held, 0);
  ASSERT_TRUE(s.server.WaitForTexts(3, kReturnDeadlineMs));
  EXPECT_EQ(SequenceSince(&s, from),
            (std::vector<std::string>{ScriptedServer::kFrameEntry, ScriptedServer::kFrameEntry,
                                      kEndSignal}));
}

// Counts the host callbacks that ran at once. The error callback is slow;
// `retry` makes the result and error callbacks start the next session.
class OverlapWatcher : public RecordingCallback {
 public:
  void CallBack(const Parameter& record) override {
    Enter();
    const std::string kind = record.GetParam(TARVEL_RUX_CB_TYPE).AsString();
    if (kind == TARVEL_RUX_CB_ERROR) {
      in_error.Increment();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    if (retry && (kind == TARVEL_RUX_CB_ERROR || kind == TARVEL_RUX_CB_RESULT)) {
      // While the callback is inside a command of its service, the others may run.
      Leave();
      retry_codes.push_back(session->Start());
      Enter();
    }
    Leave();
    RecordingCallback::CallBack(record);
  }

  // Set before the first session; the watcher is made before the service
  // and goes after it, as a host's callback must.
  ScriptedSession* session = nullptr;
  tarvel::testing::SyncCounter in_error;
  std::atomic<int> overlaps{0};
  std::atomic<bool> retry{false};
  std::vector<int> retry_codes;  // written on the callback queue only

 private:
  void Enter() {
    if (++running_ > 1) ++overlaps;
  }
  void Leave() { --running_; }

  std::atomic<int> running_{0};
};

TEST(OnlineRecognizerCallbackOrderTest, NoTranscriptEntersWhileASlowErrorCallbackRuns) {
  constexpr int kSessions = 4;
  constexpr int kPartials = 3;
  OverlapWatcher watcher;
  ScriptedSession s;
  watcher.session = &s;
  s.Invoke(CallbackRequest(&watcher));
  ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
  s.Finish();
  ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
  for (int i = 1; i <= kSessions; ++i) {
    SCOPED_TRACE(i);
    s.server.Push(kServerError);
    ASSERT_TRUE(watcher.in_error.WaitAtLeast(i));
    // The host's own thread starts the next session while the error
    // callback still runs, and its server talks at once.
    ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
    for (int p = 0; p < kPartials; ++p) s.server.Push(Typed("partial_result", "ca"));
    s.server.Push(Typed("speech_end", "call"));
    ASSERT_TRUE(watcher.WaitFor(TARVEL_RUX_CB_FINAL_TRANSCRIPT, i, kReturnDeadlineMs));
  }
  EXPECT_EQ(watcher.overlaps, 0);
  EXPECT_EQ(watcher.Of(TARVEL_RUX_CB_PARTIAL_TRANSCRIPT).size(), size_t{kSessions * kPartials});
}

// The result and error callbacks start the next session themselves, whose
// server talks before it is ready: its transcripts come while START waits
// inside the callback, and nothing waits for itself.
TEST(OnlineRecognizerCallbackOrderTest, StartFromAResultOrErrorCallbackLetsTheNextSessionTalk) {
  OverlapWatcher watcher;
  ScriptedSession s;
  watcher.session = &s;
  s.Invoke(CallbackRequest(&watcher));
  ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
  s.Finish();
  ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
  watcher.retry = true;
  s.server.AnswerStart(false);
  int texts = static_cast<int>(s.server.Texts().size());
  for (const char* end : {kResultEnd, kServerError, kResultEnd}) {
    SCOPED_TRACE(end);
    const size_t partials = watcher.Of(TARVEL_RUX_CB_PARTIAL_TRANSCRIPT).size();
    s.server.Push(end);
    // The callback's START has connected.
    ASSERT_TRUE(s.server.WaitForTexts(++texts, kReturnDeadlineMs));
    s.server.Push(Typed("partial_result", "ca"));
    ASSERT_TRUE(watcher.WaitFor(TARVEL_RUX_CB_PARTIAL_TRANSCRIPT, partials + 1, kReturnDeadlineMs));
    s.server.Push(kReady);
  }
  watcher.retry = false;
  s.Finish();
  ASSERT_TRUE(watcher.WaitFor(TARVEL_RUX_CB_RESULT, 3, kReturnDeadlineMs));
  EXPECT_EQ(watcher.overlaps, 0);
  EXPECT_EQ(watcher.retry_codes,
            (std::vector<int>{TARVEL_RUX_SUCCESS, TARVEL_RUX_SUCCESS, TARVEL_RUX_SUCCESS}));
}

// A server that talks before it is ready, a callback that sets parameters,
// and another thread that feeds meanwhile: the feed that holds audio back
// must not wait for the session while it holds the parameters.
TEST(OnlineRecognizerLaterSessionTest, SetParamFromATranscriptBeforeReadyWhileAnotherThreadFeeds) {
  constexpr size_t kPartials = 200;
  ScriptedSession* session = nullptr;
  HookedCallback callback([&](const std::string& kind) {
    if (kind != TARVEL_RUX_CB_PARTIAL_TRANSCRIPT) return;
    // A feeder that saw the audio held back just before this message came
    // reaches the session mutex meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    session->Invoke(
        SetParamRequest([](Parameter* r) { r->SetParam(TARVEL_RUX_REMOTE_END_SILENCE, 700); }));
  });
  ScriptedSession s;
  session = &s;
  s.Invoke(CallbackRequest(&callback));
  ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
  s.Finish();
  s.server.AnswerStart(false);
  std::future<int> started = s.StartAsync();
  ASSERT_TRUE(s.server.WaitForTexts(2));
  // Two feeders, and a thread whose SET_PARAM keeps the feeders waiting for
  // the parameter mutex once they have seen that audio is held back.
  std::atomic<bool> working{true};
  const std::string block = Pcm(Tone(320));
  std::vector<std::thread> others;
  for (int i = 0; i < 2; ++i) {
    others.emplace_back([&] {
      while (working) s.Feed(block);
    });
  }
  others.emplace_back([&] {
    while (working) {
      s.Invoke(
          SetParamRequest([](Parameter* r) { r->SetParam(TARVEL_RUX_ENABLE_CB_PARTIAL, true); }));
    }
  });
  // One at a time, so that each finds the feeders somewhere else, and well
  // within START's wait for the server.
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(1500);
  bool delivered = true;
  for (size_t i = 1; i <= kPartials && delivered && Clock::now() < until; ++i) {
    s.server.Push(Typed("partial_result", "ca"));
    delivered = callback.WaitFor(TARVEL_RUX_CB_PARTIAL_TRANSCRIPT, i, kReturnDeadlineMs);
  }
  s.server.Push(kReady);
  const bool returned =
      started.wait_for(std::chrono::milliseconds(kReturnDeadlineMs)) == std::future_status::ready;
  working = false;
  for (std::thread& other : others) other.join();
  EXPECT_TRUE(delivered);
  ASSERT_TRUE(returned);
  EXPECT_EQ(started.get(), TARVEL_RUX_SUCCESS);
}

// The PCM short of a whole frame at the end of a session, however it ended,
// is not the start of the next session's first frame.
TEST(OnlineRecognizerLaterSessionTest, PcmLeftOverFromASessionNeverReachesTheNext) {
  const std::vector<PreviousEndCase> cases = {
      {"CANCEL",
       [](ScriptedSession* s) {
         s->Invoke(Request(TARVEL_RUX_CANCEL));
         ASSERT_TRUE(s->server.WaitForEnd());
       }},
      {"STOP and a result",
       [](ScriptedSession* s) {
         s->Invoke(Request(TARVEL_RUX_STOP));
         s->Finish();
       }},
      {"a server error",
       [](ScriptedSession* s) {
         s->server.Push(kServerError);
         ASSERT_TRUE(s->server.WaitForEnd());
       }},
  };
  for (const PreviousEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSession s;
    ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
    s.Feed(Pcm(Tone(500)));  // one frame and 360 bytes over
    ASSERT_TRUE(s.server.WaitForFrames(1));
    c.run(&s);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
    const size_t from = s.server.Sequence().size();
    s.Feed(Pcm(Tone(140)));  // 280 bytes: less than a frame of its own
    s.Invoke(Request(TARVEL_RUX_STOP));
    EXPECT_EQ(SequenceSince(&s, from), std::vector<std::string>{kEndSignal});
  }
}

// A volume callback of the first feed after ready that stops the session:
// the audio held from before ready still goes out before the end signal.
TEST(OnlineRecognizerLaterSessionTest, AStopFromAVolumeCallbackStillSendsTheHeldAudio) {
  constexpr int kBlocks = 5;
  ScriptedSession* session = nullptr;
  std::atomic<bool> stop_on_volume{false};
  HookedCallback callback([&](const std::string& kind) {
    if (kind == TARVEL_RUX_CB_VOLUME && stop_on_volume.exchange(false)) {
      session->Invoke(Request(TARVEL_RUX_STOP));
    }
  });
  ScriptedSession s;
  session = &s;
  s.Invoke(CallbackRequest(&callback));
  s.Invoke(SetParamRequest([](Parameter* r) { r->SetParam(TARVEL_RUX_ENABLE_CB_VOLUME, true); }));
  s.server.AnswerStart(false);
  std::future<int> started = s.StartAsync();
  ASSERT_TRUE(s.server.WaitForTexts(1));
  const std::string block = Pcm(Tone(320));  // one frame each
  for (int i = 0; i < kBlocks; ++i) s.Feed(block);
  s.server.Push(kReady);
  EXPECT_EQ(started.get(), TARVEL_RUX_SUCCESS);
  stop_on_volume = true;
  s.Feed(block);
  std::vector<std::string> expected(kBlocks, ScriptedServer::kFrameEntry);
  expected.push_back(kEndSignal);
  EXPECT_EQ(SequenceSince(&s, 1), expected);
}

// A host that releases the service while another thread's feed is still
// sending: the release waits for that feed, whose client and encoder it
// would otherwise take away.
TEST(OnlineRecognizerLaterSessionTest, AReleaseWaitsForAFeedStillSending) {
  ScriptedSession s;
  ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
  s.server.HoldFrames();
  std::thread feeder([&] { s.Feed(Pcm(Tone(640))); });
  ASSERT_TRUE(s.server.WaitForHeldFrame());
  std::future<bool> released = std::async(std::launch::async, [&] { return s.service.Deinit(); });
  const bool returned_while_sending =
      released.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
  s.server.ReleaseFrames();
  feeder.join();
  ASSERT_EQ(released.wait_for(std::chrono::milliseconds(kReturnDeadlineMs)),
            std::future_status::ready);
  s.released = true;
  EXPECT_FALSE(returned_while_sending);
  EXPECT_TRUE(released.get());
}

// A feed still sending through an ended session's connection when the next
// START comes: the next connection waits for it, and none of its frames
// reach the next session.
TEST(OnlineRecognizerLaterSessionTest, AFeedStillSendingForAnEndedSessionStaysOutOfTheNext) {
  ScriptedSession s;
  ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
  s.server.HoldFrames();
  std::thread feeder([&] { s.Feed(Pcm(Tone(640))); });  // two frames
  ASSERT_TRUE(s.server.WaitForHeldFrame());
  s.Invoke(Request(TARVEL_RUX_CANCEL));
  ASSERT_TRUE(s.server.WaitForEnd());
  std::future<int> started = s.StartAsync();
  // The next connection is made only once the feed has sent.
  const bool connected_while_sending = s.server.WaitForConnections(2, 300);
  s.server.ReleaseFrames();
  feeder.join();
  EXPECT_EQ(started.get(), TARVEL_RUX_SUCCESS);
  EXPECT_FALSE(connected_while_sending);
  EXPECT_EQ(s.server.Connections(), 2);
  const std::vector<std::string> sent = s.server.Sequence();
  ASSERT_FALSE(sent.empty());
  EXPECT_NE(sent.back(), ScriptedServer::kFrameEntry);
}

// START from the host's thread while a result callback starts the next
// session: one of them starts it, the other finds it running, and neither
// waits for the loop of the session the other started.
TEST(OnlineRecognizerLaterSessionTest, AStartThatLosesTheRaceFindsTheSessionRunning) {
  ScriptedSession* session = nullptr;
  std::atomic<bool> restart{false};
  HookedCallback callback([&](const std::string& kind) {
    if (kind == TARVEL_RUX_CB_RESULT && restart.exchange(false)) session->Start();
  });
  ScriptedSession s;
  session = &s;
  s.Invoke(CallbackRequest(&callback));
  ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
  restart = true;
  s.server.Push(kResultEnd);
  ASSERT_TRUE(s.server.WaitForEndOrConnections(2));
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
  EXPECT_LT(MsSince(start), OnlineRecognizerBase::kPreviousLoopWaitMs);
  ASSERT_TRUE(s.server.WaitForConnections(2));
  EXPECT_EQ(s.server.Connections(), 2);
}

}  // namespace
}  // namespace testing
}  // namespace rux
}  // namespace tarvel
