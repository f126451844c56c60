// The live WebSocket client against a python3-websockets server on loopback.

#include "sdk/rux/utils/ws_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "tests/sdk/rux/utils/ws_event_recorder.h"
#include "tests/sdk/rux/websocket/ws_test_peers.h"
#include "tests/support/hang_watchdog.h"
#include "tests/support/loopback_port.h"
#include "tests/support/returns_within.h"

namespace tarvel {
namespace rux {
namespace testing {
namespace {

using Clock = std::chrono::steady_clock;
using tarvel::testing::PythonPeer;

// The libwebsockets reasons that the recorder stores. With the live client, a close asked for
// through EndService ends in kClosed, while a connection ended by the server, or one that never
// came about, ends in kError. The tests rely on that split.
constexpr int kError = LWS_CALLBACK_CLIENT_CONNECTION_ERROR;
constexpr int kEstablished = LWS_CALLBACK_CLIENT_ESTABLISHED;
constexpr int kClosed = LWS_CALLBACK_CLOSED;
constexpr int kReceive = LWS_CALLBACK_CLIENT_RECEIVE;

Json::Value ParseJsonOrNull(const std::string& text) {
  Json::Value value;
  rux::ParseJsonText(text, &value);
  return value;
}

// Runs one live client against one scripted server. Connect is called on the test's thread and Run
// on runner_, so the recorded thread ids tell the two apart. The recorder is declared first and
// thus destroyed last, after the client that was given its address.
class WsClientLiteTest : public ::testing::Test {
 protected:
  // Connects to a script peer; Run goes on its own thread.
  bool ConnectTo(const std::string& script) {
    peer_ = tarvel::testing::StartScriptPeer(script);
    if (!peer_->ok()) {
      ADD_FAILURE() << peer_->error();
      return false;
    }
    client_ =
        std::make_unique<WsClientLite>(tarvel::testing::PeerUrl(*peer_, "onebox"), "asr.example",
                                       &WsEventRecorder::OnEvent, &recorder_, 10);
    return client_->Connect();
  }
  void RunInBackground() {
    runner_ = std::thread([this] {
      // Set before Run starts, so the id is in place by the time Run delivers a message.
      run_thread_ = std::this_thread::get_id();
      client_->Run();
      run_returned_.Open();
    });
  }
  void JoinRunner() {
    if (runner_.joinable()) runner_.join();
  }
  // A test may already have ended the service or joined the runner: EndService then just returns
  // false, and JoinRunner does nothing. The gate gives the wait a limit of 5 seconds, which a
  // plain join does not have.
  void TearDown() override {
    if (client_ != nullptr) client_->EndService();
    // A client that does not end on request is ended by its server going.
    if (runner_.joinable() && !run_returned_.Wait(5000)) peer_.reset();
    JoinRunner();
  }

  WsEventRecorder recorder_;
  std::unique_ptr<PythonPeer> peer_;
  std::unique_ptr<WsClientLite> client_;
  std::thread runner_;
  std::thread::id run_thread_;
  tarvel::testing::Gate run_returned_;
};

TEST_F(WsClientLiteTest, DeliversMessagesInOrderAndEndsClosedOnEndService) {
  ASSERT_TRUE(ConnectTo(R"({"on_connect": [{"text": "one"}, {"text": "two"}, {"text": "three"}],
                           "replies": [{"contains": "ping-me", "actions": [{"text": "pong-you"}]}]})"));
  // Established is reported before Connect returns, on the connecting thread.
  ASSERT_EQ(recorder_.Reasons(), std::vector<int>{kEstablished});
  EXPECT_EQ(recorder_.Events()[0].thread, std::this_thread::get_id());
  Json::Value request;
  ASSERT_TRUE(tarvel::testing::WaitForRequest(peer_.get(), &request));
  EXPECT_EQ(request["path"], "/onebox");
  // A match at position 0 means the header starts with the host given to the client, not with the
  // loopback address of the URL; a port may follow.
  EXPECT_EQ(request["headers"]["Host"].asString().rfind("asr.example", 0), 0u);

  RunInBackground();
  ASSERT_TRUE(recorder_.WaitFor(kReceive, 3));
  const std::string text = "ping-me";
  // The live client answers with the payload's length. The peer's RECV lines confirm the kind and
  // length on the other side.
  EXPECT_EQ(client_->Send(IWsClient::kText, text.data(), text.size()), 7);
  const std::string binary("\x01\x02\x03", 3);
  EXPECT_EQ(client_->Send(IWsClient::kBinary, binary.data(), binary.size()), 3);
  std::string line;
  ASSERT_TRUE(peer_->WaitForLine("RECV text 7", &line));
  ASSERT_TRUE(peer_->WaitForLine("RECV binary 3", &line));
  ASSERT_TRUE(recorder_.WaitFor(kReceive, 4));
  EXPECT_EQ(recorder_.Messages(), (std::vector<std::string>{"one", "two", "three", "pong-you"}));
  // Messages must come on the thread that calls Run, unlike the established event, which came on
  // the connecting one.
  for (const WsEvent& event : recorder_.Events()) {
    if (event.reason == kReceive) {
      EXPECT_EQ(event.thread, run_thread_);
    }
  }

  const Clock::time_point asked = Clock::now();
  // The first request to end is answered true; a repeated one, or one made after the close, is
  // answered false.
  EXPECT_TRUE(client_->EndService());
  EXPECT_FALSE(client_->EndService());
  ASSERT_TRUE(recorder_.WaitFor(kClosed));
  EXPECT_LT(
      std::chrono::duration_cast<std::chrono::milliseconds>(recorder_.Events().back().at - asked)
          .count(),
      1500);
  JoinRunner();
  const std::vector<int> reasons = recorder_.Reasons();
  EXPECT_EQ(reasons.back(), kClosed);
  EXPECT_EQ(std::count(reasons.begin(), reasons.end(), kError), 0);
  // Once the close has been reported, Send fails with -1.
  EXPECT_EQ(client_->Send(IWsClient::kText, text.data(), text.size()), -1);
  EXPECT_FALSE(client_->EndService());
}

TEST_F(WsClientLiteTest, AServerThatEndsTheConnectionGivesExactlyOneConnectionError) {
  // The peer sends one message and then either closes with code 1000 or drops the connection. The
  // client must treat both alike: the message is delivered first, then one kError follows, and Run
  // returns without EndService.
  for (const char* ending : {R"({"close": 1000})", R"({"abort": true})"}) {
    SCOPED_TRACE(ending);
    WsEventRecorder recorder;
    auto peer = tarvel::testing::StartScriptPeer(
        std::string(R"({"on_connect": [{"text": "last"}, )") + ending + "]}");
    ASSERT_TRUE(peer->ok()) << peer->error();
    WsClientLite client(tarvel::testing::PeerUrl(*peer), "127.0.0.1", &WsEventRecorder::OnEvent,
                        &recorder, 10);
    ASSERT_TRUE(client.Connect());
    client.Run();  // returns once the server has ended the connection
    EXPECT_EQ(recorder.Reasons(), (std::vector<int>{kEstablished, kReceive, kError}));
    EXPECT_EQ(recorder.Messages(), std::vector<std::string>{"last"});
    EXPECT_FALSE(client.EndService());
  }
}

TEST_F(WsClientLiteTest, EndServiceBetweenConnectAndRunClosesAtOnce) {
  ASSERT_TRUE(ConnectTo(R"({"echo": false})"));
  // The request comes before Run, so it must still count when Run starts. If just a running loop
  // could notice it, it would be lost here and the wait for kClosed would time out.
  EXPECT_TRUE(client_->EndService());
  EXPECT_FALSE(client_->EndService());
  // The connection is closing: the message is dropped, its length answered.
  EXPECT_EQ(client_->Send(IWsClient::kText, "late", 4), 4);
  const Clock::time_point start = Clock::now();
  RunInBackground();
  ASSERT_TRUE(recorder_.WaitFor(kClosed, 1, 3000)) << "Run did not close at once";
  EXPECT_LT(
      std::chrono::duration_cast<std::chrono::milliseconds>(recorder_.Events().back().at - start)
          .count(),
      1000);
  JoinRunner();
  EXPECT_EQ(recorder_.Reasons(), (std::vector<int>{kEstablished, kClosed}));
  std::string line;
  // The peer reports the close after anything it received, so by now a delivered "late" would show
  // up as a RECV line.
  EXPECT_TRUE(peer_->WaitForLine("CLOSED", &line));
  for (const std::string& seen : peer_->Lines()) EXPECT_NE(seen.rfind("RECV", 0), 0u) << seen;
}

// The recognizer ends a session whose connect is still under way: the
// connect must give up at once, not when the server is done with it, whether
// the reply trickles in or streams without end faster than it is read.
TEST_F(WsClientLiteTest, EndServiceDuringConnectAbandonsIt) {
  for (const char* mode : {"trickle_101", "endless_header"}) {
    SCOPED_TRACE(mode);
    WsEventRecorder recorder;
    auto peer = tarvel::testing::StartRawPeer(mode);
    ASSERT_TRUE(peer->ok()) << peer->error();
    auto client = std::make_shared<WsClientLite>(tarvel::testing::PeerUrl(*peer), "127.0.0.1",
                                                 &WsEventRecorder::OnEvent, &recorder, 10);
    auto connected = std::make_shared<std::atomic<bool>>(true);
    tarvel::testing::DetachedRun connect([client, connected] { *connected = client->Connect(); });
    const bool trickle = std::string(mode) == "trickle_101";
    std::string line;
    EXPECT_TRUE(peer->WaitForLine(trickle ? "TRICKLING" : "STREAMING", &line));
    // An endless reply may have failed the connect by its length already.
    const bool taken = client->EndService();
    if (trickle) {
      EXPECT_TRUE(taken);
    }
    // Left behind unfinished, the connect would still use the recorder.
    if (!connect.Finished(1000)) {
      ADD_FAILURE() << "Connect went on after EndService";
      std::_Exit(1);
    }
    EXPECT_FALSE(*connected);
    EXPECT_EQ(recorder.Reasons(), std::vector<int>{kError});
    client->Run();  // nothing to run
    EXPECT_EQ(recorder.Reasons(), std::vector<int>{kError});
    EXPECT_EQ(client->Send(IWsClient::kText, "x", 1), -1);
    EXPECT_FALSE(client->EndService());
  }
}

// An end asked for before Connect is remembered: Connect fails without
// trying, against a server that would hold it for its whole time-out.
TEST_F(WsClientLiteTest, EndServiceBeforeConnectMakesItFail) {
  auto peer = tarvel::testing::StartRawPeer("no_reply");
  ASSERT_TRUE(peer->ok()) << peer->error();
  WsClientLite client(tarvel::testing::PeerUrl(*peer), "127.0.0.1", &WsEventRecorder::OnEvent,
                      &recorder_, 5);
  EXPECT_TRUE(client.EndService());
  EXPECT_FALSE(client.EndService());
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(client.Connect());
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "Connect tried the server";
  EXPECT_EQ(recorder_.Reasons(), std::vector<int>{kError});
  client.Run();
  EXPECT_EQ(recorder_.Reasons(), std::vector<int>{kError});
}

// An end that comes once the upgrade has been read, before Connect has
// taken the new connection over: the connection goes at once, Connect fails
// and Run has nothing to run.
TEST_F(WsClientLiteTest, EndServiceRightAfterTheUpgradeMakesConnectFail) {
  tarvel::testing::HangWatchdog watchdog;
  auto peer = tarvel::testing::StartRawPeer("long_header:4000:first");
  ASSERT_TRUE(peer->ok()) << peer->error();
  WsClientLite client(tarvel::testing::PeerUrl(*peer), "127.0.0.1", &WsEventRecorder::OnEvent,
                      &recorder_, 10);
  bool upgraded = false;
  client.SetConnectorForTesting([&](const easywsclient::WsConnectOptions& options) {
    std::unique_ptr<easywsclient::WebSocket> connection =
        easywsclient::WebSocket::from_url(options);
    upgraded = connection != nullptr;
    EXPECT_TRUE(client.EndService());
    return connection;
  });
  EXPECT_FALSE(client.Connect());
  EXPECT_TRUE(upgraded);
  EXPECT_EQ(recorder_.Reasons(), std::vector<int>{kError});
  client.Run();
  EXPECT_EQ(recorder_.Reasons(), std::vector<int>{kError});
  std::string line;
  EXPECT_TRUE(peer->WaitForLine("CLOSED", &line)) << "the connection was kept";
}

TEST_F(WsClientLiteTest, ARefusedConnectionIsReportedAndRunDoesNothing) {
  WsClientLite client(
      "ws://127.0.0.1:" + std::to_string(tarvel::testing::ClosedLoopbackPort()) + "/onebox",
      "127.0.0.1", &WsEventRecorder::OnEvent, &recorder_, 10);
  EXPECT_FALSE(client.Connect());
  // The error is recorded before Connect returns, so no wait is needed.
  EXPECT_EQ(recorder_.Reasons(), std::vector<int>{kError});
  client.Run();
  EXPECT_EQ(recorder_.Reasons(), std::vector<int>{kError});
  EXPECT_EQ(client.Send(IWsClient::kText, "x", 1), -1);
  // Nothing is left to end after a failed connect, hence false; before a first Connect the answer
  // is true.
  EXPECT_FALSE(client.EndService());
}

// The simulated server, measured from Connect.
class WsClientMockTest : public ::testing::Test {
 protected:
  // The start time is taken before Connect, so the measured delays include the call itself.
  // Connect succeeds even in mode 3, where the failure arrives later as an event.
  void Open(int mode) {
    client_ = std::make_unique<WsClientMock>(&WsEventRecorder::OnEvent, &recorder_, mode);
    connected_at_ = Clock::now();
    ASSERT_TRUE(client_->Connect());
    runner_ = std::thread([this] { client_->Run(); });
  }
  void SendText(const std::string& text) {
    // The mock answers 1 for a text it accepts, not the length as the live client does.
    EXPECT_EQ(client_->Send(IWsClient::kText, text.data(), text.size()), 1);
  }
  int64_t MsAfterConnect(const WsEvent& event) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(event.at - connected_at_).count();
  }
  // The mode 2 test calls this itself and the framework calls it again, so it has to work twice:
  // the null check and joinable() make the second call do nothing. The client goes before the
  // recorder it reports to.
  void TearDown() override {
    if (client_ != nullptr) client_->EndService();
    if (runner_.joinable()) runner_.join();
    client_.reset();
  }

  WsEventRecorder recorder_;
  std::unique_ptr<WsClientMock> client_;
  std::thread runner_;
  Clock::time_point connected_at_;
};

TEST_F(WsClientMockTest, Mode1SendsAPartialASecondAndASilenceAtTheTenthSecond) {
  Open(1);
  ASSERT_TRUE(recorder_.WaitFor(kEstablished));
  SendText("{\"signal\":\"start\"}");
  // One server_ready, nine partials and one silence make 11 messages. They take about ten seconds,
  // which the limit of 20 seconds has to cover.
  ASSERT_TRUE(recorder_.WaitFor(kReceive, 11, 20000));
  const std::vector<WsEvent> events = recorder_.Events();
  EXPECT_NEAR(MsAfterConnect(events[0]), 100, 80);
  std::vector<WsEvent> messages;
  for (const WsEvent& event : events) {
    if (event.reason == kReceive) messages.push_back(event);
  }
  EXPECT_EQ(ParseJsonOrNull(messages[0].data)["type"], "server_ready");
  EXPECT_NEAR(MsAfterConnect(messages[0]), 300, 150);
  std::string content;
  // Message 0 is server_ready, so the index of a partial equals its second. The content grows by
  // one digit each time: "1", "12", up to "123456789".
  for (int tick = 1; tick <= 9; ++tick) {
    SCOPED_TRACE(tick);
    const Json::Value partial = ParseJsonOrNull(messages[tick].data);
    content += std::to_string(tick);
    EXPECT_EQ(partial["type"], "partial_result");
    EXPECT_EQ(partial["content"], content);
    EXPECT_EQ(partial["fixed_content"], content);
    EXPECT_EQ(partial["is_false"], false);
    EXPECT_NEAR(MsAfterConnect(messages[tick]), 1000 * tick, 400);
  }
  // Compared as raw text, so key order and spacing count too.
  EXPECT_EQ(messages[10].data, "{\"content\":\"\",\"type\":\"silence\"}");
  EXPECT_NEAR(MsAfterConnect(messages[10]), 10000, 500);

  const Clock::time_point ended_at = Clock::now();
  SendText("{\"signal\":\"end\"}");
  // The end signal brings four more messages, speech_end, onebox_header, the result and
  // result_end: 11 + 4 = 15.
  ASSERT_TRUE(recorder_.WaitFor(kReceive, 15));
  std::vector<std::string> tail = recorder_.Messages();
  // Drops the 11 messages checked above. That speech_end comes next also shows that no further
  // tick slipped in after the silence.
  tail.erase(tail.begin(), tail.begin() + 11);
  EXPECT_EQ(ParseJsonOrNull(tail[0])["type"], "speech_end");
  EXPECT_EQ(ParseJsonOrNull(tail[0])["content"], "123456789");
  EXPECT_EQ(tail[1], "{\"content\":{\"Content-Encoding\":\"gzip\"},\"type\":\"onebox_header\"}");
  const Json::Value result = ParseJsonOrNull(tail[2]);
  // Writing the parsed value again must give the same text, so extra whitespace or another key
  // order would fail here.
  EXPECT_EQ(tail[2], rux::JsonToString(result));  // compact
  EXPECT_EQ(result["status"], "success");
  EXPECT_EQ(result["intent"], "make_call");
  EXPECT_EQ(result["domain"], "public.communication");
  EXPECT_EQ(tail[3], "{\"type\":\"result_end\"}");
  const WsEvent last = recorder_.Events().back();
  EXPECT_NEAR(std::chrono::duration_cast<std::chrono::milliseconds>(last.at - ended_at).count(),
              800, 300);
}

TEST_F(WsClientMockTest, Mode2AnswersEndWithAnEmptyResultAndMode4IgnoresSends) {
  Open(2);
  SendText("{\"signal\":\"start\"}");
  SendText("{\"signal\":\"end\"}");
  ASSERT_TRUE(recorder_.WaitFor(kReceive, 5));
  // The result sits at index 3 of the five messages, just before the last one.
  EXPECT_EQ(recorder_.Messages()[3], "{\"status\":\"empty\"}");
  // Text that is not JSON is answered 0, unlike the accepted signals, which give 1.
  EXPECT_EQ(client_->Send(IWsClient::kText, "no json", 7), 0);
  // Ends the first client and joins its thread before the second one is set up.
  TearDown();

  WsEventRecorder deaf_recorder;
  WsClientMock deaf(&WsEventRecorder::OnEvent, &deaf_recorder, 4);
  ASSERT_TRUE(deaf.Connect());
  // Mode 4 still answers 1, but no message follows: the list of reasons below holds nothing but
  // the established event.
  EXPECT_EQ(deaf.Send(IWsClient::kText, "{\"signal\":\"start\"}", 18), 1);
  // The event arrives although Run has not been called yet. Run then comes after EndService, so it
  // returns on the test's thread instead of blocking it.
  ASSERT_TRUE(deaf_recorder.WaitFor(kEstablished));
  deaf.EndService();
  deaf.Run();
  EXPECT_EQ(deaf_recorder.Reasons(), std::vector<int>{kEstablished});
}

TEST_F(WsClientMockTest, Mode3FailsToConnect) {
  Open(3);
  ASSERT_TRUE(recorder_.WaitFor(kError));
  EXPECT_NEAR(MsAfterConnect(recorder_.Events()[0]), 100, 80);
  EXPECT_EQ(recorder_.Reasons(), std::vector<int>{kError});
}

TEST_F(WsClientMockTest, EndServiceStopsTheTickAndLetsRunReturn) {
  Open(1);
  SendText("{\"signal\":\"start\"}");
  ASSERT_TRUE(recorder_.WaitFor(kReceive, 2));  // ready and the first partial
  EXPECT_TRUE(client_->EndService());
  // Joins before counting: Run has returned and the ticks have stopped, so the count stays put and
  // the pong is the one event that may be added to it.
  runner_.join();
  const size_t seen = recorder_.Events().size();
  // A ping needs no data and is still answered after EndService, with a pong event.
  EXPECT_EQ(client_->Send(WsClientMock::kSendPing, nullptr, 0), 1);
  ASSERT_TRUE(recorder_.WaitFor(LWS_CALLBACK_CLIENT_RECEIVE_PONG));
  EXPECT_EQ(recorder_.Events().size(), seen + 1);
}

}  // namespace
}  // namespace testing
}  // namespace rux
}  // namespace tarvel
