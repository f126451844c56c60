// The dialogue service from a host's point of view, against a scripted
// python3-websockets recognition server on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "common/tarvel/base/base64.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/rux_param_buddy_keys.h"
#include "tests/sdk/rux/services/online_asr/recognizer_fixture.h"
#include "tests/support/hang_watchdog.h"
#include "tests/support/log_capture.h"
#include "tests/support/python_peer.h"

namespace tarvel {
namespace rux {
namespace testing {
namespace {

using tarvel::testing::PeerScript;
using tarvel::testing::PythonPeer;

// A made-up name: the override gives it an address, so the tests can tell whether the name or the
// address is sent to the server.
const char kPeerHost[] = "recognizer.peer.test";
// Distinctive enough to search for: it must reach the server in the start message and must not
// appear in the log.
const char kAppKey[] = "secret-app-key-5f1c";

// The largest normalised cross-correlation of `heard` against `fed` over the
// codec's possible delays.
double BestCorrelation(const std::vector<int16_t>& fed, const std::vector<int16_t>& heard) {
  double best = 0;
  for (size_t lag = 0; lag < 400 && lag < heard.size(); ++lag) {
    // The energies cover only the samples that overlap at this delay, so the cut-off tail does not
    // lower the value.
    double cross = 0, fed_energy = 0, heard_energy = 0;
    for (size_t i = 0; i + lag < heard.size() && i < fed.size(); ++i) {
      cross += static_cast<double>(fed[i]) * heard[i + lag];
      fed_energy += static_cast<double>(fed[i]) * fed[i];
      heard_energy += static_cast<double>(heard[i + lag]) * heard[i + lag];
    }
    // Silence on either side would make the divisor zero.
    if (fed_energy > 0 && heard_energy > 0) {
      best = std::max(best, cross / std::sqrt(fed_energy * heard_energy));
    }
  }
  return best;
}

// A host with an initialised SDK object whose dialogue server is `peer`.
class OnlineOneboxPeerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sdk_.ok()); }
  // A null pointer means that the service was already given back. A test that releases one itself
  // must clear the pointer, or it would be released twice.
  void TearDown() override {
    if (service_ != nullptr) sdk_.rux()->ReleaseService(service_);
    if (network_ != nullptr) sdk_.rux()->ReleaseService(network_);
  }

  // Points the SDK at 127.0.0.1:port through the network manager's override,
  // and obtains the service with the host's callback.
  void UsePort(int port) {
    Parameter host(TARVEL_RUX_SET_PARAM);
    host.SetParam(TARVEL_RUX_SERVER_URL, std::string(kPeerHost));
    ASSERT_TRUE(sdk_.rux()->SetParam(host));
    sdk_.Set(TARVEL_RUX_APP_KEY, std::string(kAppKey));
    network_ = sdk_.rux()->GetService(TARVEL_RUX_NETWORK_MANAGER);
    ASSERT_NE(network_, nullptr);
    Parameter map(TARVEL_RUX_SET_GET_HOST_IP_MAP);
    map.SetParam(TARVEL_RUX_HOST_IP_MAP,
                 std::string(kPeerHost) + ":127.0.0.1:" + std::to_string(port));
    ASSERT_EQ(ErrorCode(network_->Invoke(map)), TARVEL_RUX_SUCCESS);
    service_ = sdk_.rux()->GetService(TARVEL_RUX_ONLINE_ONEBOX);
    ASSERT_NE(service_, nullptr);
    ASSERT_EQ(ErrorCode(service_->Invoke(CallbackRequest(&callback_))), TARVEL_RUX_SUCCESS);
  }
  // Starts the recognition peer with `script` and points the SDK at it.
  void StartPeer(const std::string& script, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {script};
    args.insert(args.end(), extra.begin(), extra.end());
    peer_ = std::make_unique<PythonPeer>(PeerScript("recognition_peer.py"), args);
    ASSERT_TRUE(peer_->ok()) << peer_->error();
    UsePort(peer_->port());
  }

  int Invoke(const std::string& intent) { return ErrorCode(service_->Invoke(Request(intent))); }
  // One session that raises a partial transcript, a volume record and the
  // result, all to `callback`.
  void RunSessionThroughEveryCallback(HookedCallback* callback) {
    Parameter set = CallbackRequest(callback);
    set.SetParam(TARVEL_RUX_ENABLE_CB_VOLUME, true);
    ASSERT_EQ(ErrorCode(service_->Invoke(set)), TARVEL_RUX_SUCCESS);
    ASSERT_EQ(Invoke(TARVEL_RUX_START), TARVEL_RUX_SUCCESS);
    ASSERT_TRUE(callback->WaitFor(TARVEL_RUX_CB_PARTIAL_TRANSCRIPT));
    Feed(Pcm(Tone(320)));
    ASSERT_EQ(Invoke(TARVEL_RUX_STOP), TARVEL_RUX_SUCCESS);
    ASSERT_TRUE(callback->WaitFor(TARVEL_RUX_CB_RESULT));
  }
  void Feed(const std::string& pcm) {
    service_->Invoke(AudioRequest(TARVEL_RUX_FEED_SPEECH, pcm.data(), pcm.size()));
  }
  std::string Line(const std::string& prefix) {
    std::string line;
    EXPECT_TRUE(peer_->WaitForLine(prefix + " ", &line, tarvel::testing::kWaitDeadlineMs))
        << prefix;
    return line.size() > prefix.size() ? line.substr(prefix.size() + 1) : std::string();
  }

  // Declared first and so destroyed last, after the callbacks. TearDown has given the services
  // back by then, while the callbacks still exist.
  SdkObject sdk_;
  RecordingCallback callback_;
  // Callbacks of a test's own, kept until the service is given back.
  std::vector<std::unique_ptr<HookedCallback>> hooked_;
  std::unique_ptr<PythonPeer> peer_;
  Service* network_ = nullptr;
  Service* service_ = nullptr;
};

// Follows one session in both directions: what the peer received is read from its printed lines,
// what the host received from the callbacks.
TEST_F(OnlineOneboxPeerTest, AWholeRecognitionCrossesTheWire) {
  Json::Value result;
  result["domain"] = "public.communication";
  result["status"] = "success";
  result["query"] = "call mom";
  StartPeer(JsonToString(ParseJson(R"({
      "on_frame": {"10": [{"send": {"type": "partial_result", "content": "ca<sil>"}}]},
      "on_end": [{"send": {"type": "speech_end", "content": "call mom"}},
                 {"result": )" + JsonToString(result) +
                                   "}]}")));
  // Opened before START, as the start signal is logged there and the log is searched at the end.
  tarvel::testing::StderrCapture capture;
  ASSERT_EQ(Invoke(TARVEL_RUX_START), TARVEL_RUX_SUCCESS);
  const std::vector<int16_t> tone = Tone(16000);
  // Ten blocks of 1600 samples, a tenth of a second each. The length is a multiple of the block,
  // so the last one ends exactly at the end of the tone.
  for (size_t i = 0; i < tone.size(); i += 1600) {
    Feed(Pcm(std::vector<int16_t>(tone.begin() + i, tone.begin() + i + 1600)));
  }
  // The peer sends the partial at frame 10. Waiting for it before STOP shows that audio goes out
  // while the host is still feeding.
  ASSERT_TRUE(callback_.WaitFor(TARVEL_RUX_CB_PARTIAL_TRANSCRIPT));
  ASSERT_EQ(Invoke(TARVEL_RUX_STOP), TARVEL_RUX_SUCCESS);
  ASSERT_TRUE(callback_.WaitFor(TARVEL_RUX_CB_RESULT));

  EXPECT_EQ(Line("PATH"), "/websocket/onebox?partner=tarvel");
  // The override changes where the connection goes, not what is sent: the header keeps the name,
  // with the port from the override.
  EXPECT_EQ(Line("HOST"), std::string(kPeerHost) + ":" + std::to_string(peer_->port()));
  const Json::Value start = ParseJson(Line("START"));
  EXPECT_EQ(start["appkey"], kAppKey);
  EXPECT_EQ(Line("TEXT"), "{\"signal\": \"end\"}");
  // One second of audio is 50 frames of 70 bytes, and decodes to the tone.
  EXPECT_EQ(Line("CLOSED"), "50 70");
  std::string decoded;
  ASSERT_TRUE(Base64Decode(Line("PCM"), &decoded));
  // 16000 samples of two bytes each: the last frame was not lost at STOP.
  ASSERT_EQ(decoded.size(), 32000u);
  std::vector<int16_t> heard(decoded.size() / 2);
  // Copied because the bytes of a string can't be read as samples through a cast pointer.
  std::memcpy(heard.data(), decoded.data(), decoded.size());
  // The codec loses detail and shifts the signal, so the samples can't be compared one by one.
  EXPECT_GT(BestCorrelation(tone, heard), 0.9);

  EXPECT_EQ(callback_.Kinds(),
            (std::vector<std::string>{TARVEL_RUX_CB_PARTIAL_TRANSCRIPT,
                                      TARVEL_RUX_CB_FINAL_TRANSCRIPT, TARVEL_RUX_CB_RESULT}));
  // A partial keeps its "<sil>" mark on the way to the host.
  EXPECT_EQ(callback_.Of(TARVEL_RUX_CB_PARTIAL_TRANSCRIPT)[0].info, "ca<sil>");
  EXPECT_EQ(callback_.Of(TARVEL_RUX_CB_FINAL_TRANSCRIPT)[0].info, "call mom");
  EXPECT_EQ(callback_.Of(TARVEL_RUX_CB_RESULT)[0].info, JsonToString(result));

  const std::string log = capture.Stop();
  // Shows that the start signal was logged at all; otherwise the missing key below would prove
  // nothing.
  EXPECT_NE(log.find("send start signal: "), std::string::npos);
  EXPECT_EQ(log.find(kAppKey), std::string::npos);
}

// Far beyond what a working build needs to end a session on a loaded
// machine, short enough that an ending that never comes fails within seconds.
constexpr int kEndingDeadlineMs = 10000;

// The code is the number that the error callback must carry, and the name marks the failing row.
struct WireEnding {
  const char* name;
  const char* script;
  int code;
};

TEST_F(OnlineOneboxPeerTest, ServerSideEndingsReachTheHostAsErrors) {
  tarvel::testing::HangWatchdog watchdog;
  const std::vector<WireEnding> endings = {
      {"server error", R"({"on_start": [{"send": {"type": "server_error"}}]})", 6},
      {"early close", R"({"on_start": [{"close": true}]})", 6},
      {"broken connection", R"({"on_frame": {"1": [{"drop": true}]}})", 6},
      {"empty final", R"({"on_end": [{"send": {"type": "speech_end", "content": ""}}]})", 7},
      {"empty status", R"({"on_end": [{"result": {"status": "empty"}}]})", 7},
      {"result that does not decompress",
       R"({"on_end": [{"send": {"type": "onebox_header"}}, {"text": "not gzip"},
                      {"send": {"type": "result_end"}}]})",
       6},
  };
  for (const WireEnding& ending : endings) {
    SCOPED_TRACE(ending.name);
    TearDown();
    service_ = network_ = nullptr;
    callback_.Clear();
    StartPeer(ending.script);
    ASSERT_EQ(Invoke(TARVEL_RUX_START), TARVEL_RUX_SUCCESS);
    Feed(Pcm(Tone(640)));
    Invoke(TARVEL_RUX_STOP);
    ASSERT_EQ(callback_.WaitForError(kEndingDeadlineMs), ending.code);
    Line("CLOSED");
  }
}

// A message that is not JSON causes no callback at all. The garbage transcript is reported as an
// error, and the result that follows still arrives.
TEST_F(OnlineOneboxPeerTest, BadMessagesAreSkippedAndGarbageDoesNotEndTheSession) {
  StartPeer(R"({"on_start": [{"text": "not json"}],
                "on_end": [{"send": {"type": "speech_end", "content": "GARBAGE"}},
                           {"result": {"status": "success"}}]})");
  ASSERT_EQ(Invoke(TARVEL_RUX_START), TARVEL_RUX_SUCCESS);
  Invoke(TARVEL_RUX_STOP);
  ASSERT_TRUE(callback_.WaitFor(TARVEL_RUX_CB_RESULT));
  EXPECT_EQ(callback_.Kinds(),
            (std::vector<std::string>{TARVEL_RUX_CB_ERROR, TARVEL_RUX_CB_RESULT}));
  EXPECT_EQ(callback_.Of(TARVEL_RUX_CB_ERROR)[0].code, TARVEL_RUX_ERR_GARBAGE);
  EXPECT_EQ(callback_.Of(TARVEL_RUX_CB_RESULT)[0].info, "{\"status\":\"success\"}");
}

TEST_F(OnlineOneboxPeerTest, NoServerReadyEndsTheSessionWithANetworkErrorAfterAbout3s) {
  StartPeer(R"({"ready": false})");
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(Invoke(TARVEL_RUX_START), TARVEL_RUX_SUCCESS);
  // Measured right after START, so it is START itself that waits for the server. It still returns
  // success, and the time-out reaches the host through the error callback.
  EXPECT_GE(MsSince(start), 2900);
  EXPECT_LT(MsSince(start), 6000);
  EXPECT_EQ(callback_.WaitForError(), TARVEL_RUX_ERR_NETWORK_ERROR);
  Line("CLOSED");
}

// The peer is silent for 4000 ms. An error before that time comes from the client noticing the
// silence, not from the peer waking up.
TEST_F(OnlineOneboxPeerTest, AServerThatStopsAnsweringPingsIsLeftWithAServerError) {
  StartPeer(R"({"on_start": [{"stall_ms": 4000}]})");
  ASSERT_EQ(Invoke(TARVEL_RUX_START), TARVEL_RUX_SUCCESS);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(callback_.WaitForError(), TARVEL_RUX_ERR_SERVER_ERROR);
  EXPECT_LT(MsSince(start), 4000);
}

// This peer takes the connection but never answers the upgrade request. The limits on time show
// that the pending connect blocks neither the host's next call nor the release.
TEST_F(OnlineOneboxPeerTest, AServerThatNeverUpgradesHoldsNeitherTheNextStartNorTheRelease) {
  peer_ = std::make_unique<PythonPeer>(PeerScript("websocket_raw_peer.py"),
                                       std::vector<std::string>{"no_reply"});
  ASSERT_TRUE(peer_->ok()) << peer_->error();
  UsePort(peer_->port());
  Clock::time_point start = Clock::now();
  ASSERT_EQ(Invoke(TARVEL_RUX_START), TARVEL_RUX_SUCCESS);
  EXPECT_LT(MsSince(start), 4000);
  EXPECT_EQ(callback_.WaitForError(), TARVEL_RUX_ERR_NETWORK_ERROR);
  // The ended session gave its connect up: the next START makes a new one
  // at once, and its own time-out ends it as the first.
  start = Clock::now();
  ASSERT_EQ(Invoke(TARVEL_RUX_START), TARVEL_RUX_SUCCESS);
  EXPECT_LT(MsSince(start), 4000);
  // The list was not cleared, so the second error is the one from the second session.
  ASSERT_TRUE(callback_.WaitFor(TARVEL_RUX_CB_ERROR, 2));
  start = Clock::now();
  EXPECT_TRUE(sdk_.rux()->ReleaseService(service_));
  service_ = nullptr;
  EXPECT_LT(MsSince(start), 1500);
}

// The port comes from a peer that really had it and is then ended, which makes a refusal likely
// without a fixed port number. A refusal gives the server error, while a server that stays silent
// gives the network error.
TEST_F(OnlineOneboxPeerTest, ARefusedConnectionEndsTheSessionWithAServerError) {
  {
    PythonPeer closed(PeerScript("recognition_peer.py"), {"{}"});
    ASSERT_TRUE(closed.ok()) << closed.error();
    UsePort(closed.port());
  }  // the peer is gone: nothing listens on its port any more
  ASSERT_EQ(Invoke(TARVEL_RUX_START), TARVEL_RUX_SUCCESS);
  EXPECT_EQ(callback_.WaitForError(), TARVEL_RUX_ERR_SERVER_ERROR);
}

struct ReleaseFromCallbackCase {
  const char* name;
  std::string kind;  // the callback that gives the service back
};

// Giving the service back from its own callback would wait for the thread
// that runs the callback: it is refused, and the service stays held and
// usable.
TEST_F(OnlineOneboxPeerTest, ReleaseFromACallbackIsRefusedAndTheServiceStaysUsable) {
  tarvel::testing::HangWatchdog watchdog;
  StartPeer(R"({"on_start": [{"send": {"type": "partial_result", "content": "ca"}}],
                "on_end": [{"send": {"type": "speech_end", "content": "call"}},
                           {"result": {"status": "success"}}]})");
  const std::vector<ReleaseFromCallbackCase> cases = {
      {"partial transcript, on the receiving thread", TARVEL_RUX_CB_PARTIAL_TRANSCRIPT},
      {"final transcript, on the receiving thread", TARVEL_RUX_CB_FINAL_TRANSCRIPT},
      {"result, on the callback queue", TARVEL_RUX_CB_RESULT},
      {"volume, on the feeding thread", TARVEL_RUX_CB_VOLUME},
  };
  for (const ReleaseFromCallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<bool> released;
    std::future<bool> answered = released.get_future();
    std::atomic<bool> called{false};
    hooked_.push_back(std::make_unique<HookedCallback>([&](const std::string& kind) {
      if (kind == c.kind && !called.exchange(true)) {
        released.set_value(sdk_.rux()->ReleaseService(service_));
      }
    }));
    HookedCallback& callback = *hooked_.back();
    tarvel::testing::StderrCapture capture;
    RunSessionThroughEveryCallback(&callback);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(answered.get());
    EXPECT_TRUE(HasRecord(capture.Lines(), 'W',
                          "Refuse release from a callback of the service: it would wait for its "
                          "own thread; release it from another thread"));
    EXPECT_TRUE(callback.Of(TARVEL_RUX_CB_ERROR).empty());
    Line("CLOSED");
  }
  // Still held once: the host's own thread gives it back.
  EXPECT_TRUE(sdk_.rux()->ReleaseService(service_));
  service_ = nullptr;
}

// Cleaning up, or destroying, the SDK object from a callback of one of its
// services would wait for the thread that runs the callback: both are
// refused at once, and the object and the service stay usable.
TEST_F(OnlineOneboxPeerTest, CleanupFromACallbackIsRefusedAndTheSdkStaysUsable) {
  tarvel::testing::HangWatchdog watchdog;
  StartPeer(R"({"on_start": [{"send": {"type": "partial_result", "content": "ca"}}],
                "on_end": [{"result": {"status": "success"}}]})");
  const std::vector<ReleaseFromCallbackCase> cases = {
      {"partial transcript, on the receiving thread", TARVEL_RUX_CB_PARTIAL_TRANSCRIPT},
      {"result, on the callback queue", TARVEL_RUX_CB_RESULT},
      {"volume, on the feeding thread", TARVEL_RUX_CB_VOLUME},
  };
  for (const ReleaseFromCallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<bool> cleaned;
    std::future<bool> answered = cleaned.get_future();
    std::atomic<bool> called{false};
    hooked_.push_back(std::make_unique<HookedCallback>([&](const std::string& kind) {
      if (kind != c.kind || called.exchange(true)) return;
      const bool cleaned_up = sdk_.rux()->Cleanup();
      SpeechRux::DestroyInstance(sdk_.rux());
      cleaned.set_value(cleaned_up);
    }));
    HookedCallback& callback = *hooked_.back();
    tarvel::testing::StderrCapture capture;
    RunSessionThroughEveryCallback(&callback);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(answered.get());
    EXPECT_TRUE(HasRecord(capture.Lines(), 'W',
                          "Refuse cleanup from a callback of a service: it would wait for its "
                          "own thread; clean up from another thread"));
    EXPECT_TRUE(HasRecord(capture.Lines(), 'E',
                          "Refuse to destroy the RUX instance from a callback of one of its "
                          "services: it would wait for its own thread; the instance is left as "
                          "it is"));
    Line("CLOSED");
  }
  // Still initialised and serving: the host's own thread cleans up.
  Service* other = sdk_.rux()->GetService(TARVEL_RUX_ONLINE_ONEBOX);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(sdk_.rux()->ReleaseService(other));
  service_ = nullptr;
  network_ = nullptr;
  EXPECT_TRUE(sdk_.rux()->Cleanup());
}

TEST_F(OnlineOneboxPeerTest, ReleaseMidSessionReturnsPromptlyWithNoLaterCallback) {
  StartPeer(R"({"on_start": [{"send": {"type": "partial_result", "content": "ca"}}],
                "on_frame": {"1": [{"send": {"type": "speech_end", "content": "late"}}]}})");
  ASSERT_EQ(Invoke(TARVEL_RUX_START), TARVEL_RUX_SUCCESS);
  // The session is now open in both directions, so the release below interrupts it instead of
  // finding it finished.
  ASSERT_TRUE(callback_.WaitFor(TARVEL_RUX_CB_PARTIAL_TRANSCRIPT));
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(sdk_.rux()->ReleaseService(service_));
  service_ = nullptr;
  // The release does not wait for a result or a server time-out.
  EXPECT_LT(MsSince(start), 1500);
  // Waiting for the peer to report the close gives a late callback time to show up before the
  // count is taken.
  Line("CLOSED");
  // The one delivery is the partial from before the release.
  EXPECT_EQ(callback_.All().size(), 1u);
}

}  // namespace
}  // namespace testing
}  // namespace rux
}  // namespace tarvel
