/*
 * Checks the client's behaviour from URL and handshake through messages to the close, mainly
 * against a peer that a JSON script controls; with the empty script "{}" it accepts the upgrade
 * and echoes what it receives. Tests that exchange messages run the socket's loop on a
 * DispatchThread, declared after the socket so that it goes first. Where no driver runs, sends and
 * closes are only noted until the test itself calls poll or dispatch. Failed connects show as a
 * null socket, in several tests with a log line on stderr.
 */
#include "sdk/rux/websocket/easywsclient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "common/tarvel/base/base64.h"
#include "tests/sdk/rux/websocket/ws_test_peers.h"
#include "tests/support/log_capture.h"

namespace tarvel {
namespace testing {
namespace {

using easywsclient::WebSocket;

// The period of 251 is prime and so does not line up with buffer sizes that are powers of two. If
// 256 bytes were lost or doubled, the pattern would be off by 256 - 251 = 5 and the comparison
// would fail.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

TEST(WebSocketUpgradeTest, ServerSeesPathQueryHostPortFreshKeyAndVersion) {
  auto peer = StartScriptPeer("{}");
  ASSERT_TRUE(peer->ok()) << peer->error();
  std::set<std::string> keys;
  for (int i = 0; i < 2; ++i) {
    easywsclient::WsConnectOptions options = PeerOptions(*peer, "asr/v1?app=demo&lang=en");
    // Replaces only the host name; the port of the URL still follows it in the Host header.
    options.host_header = "speech.example";
    auto socket = WebSocket::from_url(options);
    ASSERT_NE(socket, nullptr);
    Json::Value request;
    ASSERT_TRUE(WaitForRequest(peer.get(), &request));
    EXPECT_EQ(request["path"].asString(), "/asr/v1?app=demo&lang=en");
    const Json::Value& headers = request["headers"];
    EXPECT_EQ(headers["Host"].asString(), "speech.example:" + std::to_string(peer->port()));
    EXPECT_EQ(headers["Upgrade"].asString(), "websocket");
    EXPECT_EQ(headers["Connection"].asString(), "Upgrade");
    EXPECT_EQ(headers["Sec-WebSocket-Version"].asString(), "13");
    EXPECT_FALSE(headers.isMember("Origin"));
    std::string key = headers["Sec-WebSocket-Key"].asString();
    std::string nonce;
    // The key must be the Base64 form of a 16-byte nonce, as the WebSocket protocol demands.
    ASSERT_TRUE(Base64Decode(key, &nonce)) << key;
    EXPECT_EQ(nonce.size(), 16u);
    // A set drops duplicates, so it reaches size 2 only if the two connections sent different
    // keys.
    keys.insert(key);
    // close only marks the socket; with no driver here, the poll after it has to carry the close
    // out.
    socket->close();
    socket->poll();
  }
  EXPECT_EQ(keys.size(), 2u) << "every connection needs a fresh key";
}

TEST(WebSocketUpgradeTest, SendsTheOriginWhenGiven) {
  auto peer = StartScriptPeer("{}");
  ASSERT_TRUE(peer->ok()) << peer->error();
  easywsclient::WsConnectOptions options = PeerOptions(*peer);
  options.origin = "http://host.example";
  auto socket = WebSocket::from_url(options);
  ASSERT_NE(socket, nullptr);
  Json::Value request;
  ASSERT_TRUE(WaitForRequest(peer.get(), &request));
  // Without a path argument the request is for the root.
  EXPECT_EQ(request["path"].asString(), "/");
  EXPECT_EQ(request["headers"]["Origin"].asString(), "http://host.example");
}

TEST(WebSocketUpgradeTest, RefusesAStatusOtherThan101) {
  auto peer = StartScriptPeer(R"({"status": 200})");
  ASSERT_TRUE(peer->ok()) << peer->error();
  StderrCapture capture;
  easywsclient::WsConnectOptions options = PeerOptions(*peer);
  EXPECT_EQ(WebSocket::from_url(options), nullptr);
  EXPECT_NE(capture.Stop().find("Got bad status connecting: " + options.url), std::string::npos);
}

TEST(WebSocketUpgradeTest, UrlOf127CharactersConnectsAnd128AreRefused) {
  auto peer = StartScriptPeer("{}");
  ASSERT_TRUE(peer->ok()) << peer->error();
  easywsclient::WsConnectOptions options = PeerOptions(*peer);
  // Pads the URL to exactly 127 characters: one of 21 gets 106 more. The subtraction is unsigned,
  // so the URL must not be longer than 127 to begin with.
  options.url += std::string(127 - options.url.size(), 'p');
  ASSERT_EQ(options.url.size(), 127u);
  EXPECT_NE(WebSocket::from_url(options), nullptr);

  // One character more makes 128, the first length refused. The log must hold the whole URL, not a
  // shortened one.
  options.url += "p";
  StderrCapture capture;
  EXPECT_EQ(WebSocket::from_url(options), nullptr);
  EXPECT_NE(capture.Stop().find("url size limit exceeded: " + options.url), std::string::npos);
}

TEST(WebSocketUpgradeTest, RefusesUnparsableUrlsAndClosedPorts) {
  StderrCapture capture;
  easywsclient::WsConnectOptions options;
  // Fails on its scheme while the URL is parsed, before any connect; the next URL parses but finds
  // no listener on its port.
  options.url = "http://127.0.0.1/";
  EXPECT_EQ(WebSocket::from_url(options), nullptr);
  options.url = "ws://127.0.0.1:1/";
  EXPECT_EQ(WebSocket::from_url(options), nullptr);
  std::string text = capture.Stop();
  EXPECT_NE(text.find("Could not parse WebSocket url: http://127.0.0.1/"), std::string::npos);
  EXPECT_NE(text.find("Unable to connect to 127.0.0.1:1"), std::string::npos);
}

TEST(WebSocketUpgradeTest, BindsTheSourceAddressOrInterface) {
  auto peer = StartScriptPeer("{}");
  ASSERT_TRUE(peer->ok()) << peer->error();
  Json::Value request;
  easywsclient::WsConnectOptions options = PeerOptions(*peer);
  // Linux treats the whole 127/8 block as loopback, so this source address needs no set-up and
  // still differs from the usual one in what the server reports.
  options.bind_ip = "127.0.0.2";
  options.bind_interface = "no-such-if0";  // the address wins
  ASSERT_NE(WebSocket::from_url(options), nullptr);
  ASSERT_TRUE(WaitForRequest(peer.get(), &request));
  EXPECT_EQ(request["remote"][0].asString(), "127.0.0.2");

  // With no address set, the interface name decides.
  options.bind_ip.clear();
  options.bind_interface = "lo";
  EXPECT_NE(WebSocket::from_url(options), nullptr);

  // The same name did no harm above while an address was set; alone it must make the connect fail,
  // not be ignored.
  options.bind_interface = "no-such-if0";
  StderrCapture capture;
  EXPECT_EQ(WebSocket::from_url(options), nullptr);
  EXPECT_NE(capture.Stop().find("Unable to connect to "), std::string::npos);

  // Five parts do not form an IPv4 address. The client must refuse it and not connect from a
  // default address.
  options.bind_ip = "10.0.0.1.5";
  EXPECT_EQ(WebSocket::from_url(options), nullptr);
}

// The parameter is the payload size in bytes, used for a binary and a text message alike.
class WebSocketEchoTest : public ::testing::TestWithParam<size_t> {};

TEST_P(WebSocketEchoTest, PayloadMakesTheRoundTripWhole) {
  auto peer = StartScriptPeer("{}");
  ASSERT_TRUE(peer->ok()) << peer->error();
  auto socket = WebSocket::from_url(PeerOptions(*peer));
  ASSERT_NE(socket, nullptr);
  DispatchThread driver(socket.get());
  const std::string payload = Pattern(GetParam());
  socket->sendBinary(payload);
  socket->send(std::string(GetParam(), 't'));
  ASSERT_TRUE(driver.WaitForMessages(2));
  std::vector<std::string> messages = driver.Messages();
  // Compared inside EXPECT_TRUE so that a failure prints the size and not up to 200000 raw bytes.
  EXPECT_TRUE(messages[0] == payload) << "size " << messages[0].size();
  EXPECT_EQ(messages[1], std::string(GetParam(), 't'));
  std::string line;
  ASSERT_TRUE(peer->WaitForLine("RECV binary", &line, kWaitDeadlineMs));
  EXPECT_EQ(line.find("RECV binary " + std::to_string(GetParam()) + " "), 0u) << line;
}

// 125 and 126, and 65535 and 65536, lie on both sides of the points where the frame's length field
// grows. 0 checks that an empty message is still delivered.
INSTANTIATE_TEST_SUITE_P(Lengths, WebSocketEchoTest,
                         ::testing::Values(0, 125, 126, 65535, 65536, 200000));

TEST(WebSocketMessageTest, FragmentedMessagesArriveOnceJoined) {
  auto peer = StartScriptPeer(
      R"({"on_connect": [{"fragments": ["par", "tial ", "result"]}], "echo_fragments": 3})");
  ASSERT_TRUE(peer->ok()) << peer->error();
  auto socket = WebSocket::from_url(PeerOptions(*peer));
  ASSERT_NE(socket, nullptr);
  DispatchThread driver(socket.get());
  const std::string large = Pattern(150000);
  socket->sendBinary(large);
  socket->send("after");
  ASSERT_TRUE(driver.WaitForMessages(3));
  // The greeting's fragments count as one message, then come the two echoes. A client that passed
  // fragments on singly would have "par" as its first message.
  std::vector<std::string> messages = driver.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "partial result");
  EXPECT_TRUE(messages[1] == large);
  EXPECT_EQ(messages[2], "after");
}

TEST(WebSocketMessageTest, AnswersAPingWithItsPayload) {
  auto peer = StartScriptPeer(R"({"on_connect": [{"ping": "keep me"}]})");
  ASSERT_TRUE(peer->ok()) << peer->error();
  auto socket = WebSocket::from_url(PeerOptions(*peer));
  ASSERT_NE(socket, nullptr);
  DispatchThread driver(socket.get());
  std::string line;
  // The peer's library reports only a pong that carries the ping's payload.
  ASSERT_TRUE(peer->WaitForLine("PONG ", &line));
  // The digits are the payload "keep me" in hex: 6b is k, 65 is e, 20 is the space.
  EXPECT_EQ(line, "PONG 6b656570206d65");
}

TEST(WebSocketMessageTest, ServerCloseEndsTheLoopAfterTheLastMessages) {
  auto peer = StartScriptPeer(R"({"replies": [{"contains": "bye",
      "actions": [{"text": "one"}, {"text": "two"}, {"close": 1000}]}]})");
  ASSERT_TRUE(peer->ok()) << peer->error();
  auto socket = WebSocket::from_url(PeerOptions(*peer));
  ASSERT_NE(socket, nullptr);
  DispatchThread driver(socket.get());
  socket->send("bye");
  ASSERT_TRUE(driver.WaitForEnd());
  // The close follows right behind the two replies, so this fails if the client drops received
  // messages once it sees the close.
  EXPECT_EQ(driver.Messages(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(socket->getReadyState(), easywsclient::kClosed);
  socket->send("dropped");  // after the end a send is silently dropped
}

TEST(WebSocketMessageTest, DroppedConnectionEndsTheLoop) {
  auto peer = StartScriptPeer(R"({"abort_after": 2})");
  ASSERT_TRUE(peer->ok()) << peer->error();
  auto socket = WebSocket::from_url(PeerOptions(*peer));
  ASSERT_NE(socket, nullptr);
  DispatchThread driver(socket.get());
  socket->send("first");
  // Waiting for the first echo keeps it from being lost in the drop that the second message brings
  // on.
  ASSERT_TRUE(driver.WaitForMessages(1));
  socket->send("second");
  ASSERT_TRUE(driver.WaitForEnd());
  EXPECT_EQ(driver.Messages(), (std::vector<std::string>{"first"}));
}

TEST(WebSocketCloseTest, CloseDropsQueuedFramesAndEndsTheLoop) {
  auto peer = StartRawPeer("silent");
  ASSERT_TRUE(peer->ok()) << peer->error();
  auto socket = WebSocket::from_url(PeerOptions(*peer));
  ASSERT_NE(socket, nullptr);
  // Nothing drives the socket yet, so these frames stay queued and the close comes before any of
  // them is written.
  socket->send("queued one");
  socket->sendBinary(std::string("queued two"));
  socket->close();
  EXPECT_EQ(socket->getReadyState(), easywsclient::kClosing);
  socket->send("after close");
  int calls = 0;
  // Carries out the close on this thread and returns; the state moves from kClosing to kClosed
  // here.
  socket->dispatch([&calls](const std::string&) { ++calls; });
  EXPECT_EQ(socket->getReadyState(), easywsclient::kClosed);
  std::string line;
  ASSERT_TRUE(peer->WaitForLine("CLOSED", &line, kWaitDeadlineMs));
  // No line may begin with FRAME. CLOSED is awaited first, so that a frame sent before the close
  // would already be listed.
  for (const std::string& seen : peer->Lines()) EXPECT_NE(seen.rfind("FRAME", 0), 0u) << seen;
  EXPECT_EQ(calls, 0);
}

TEST(WebSocketCloseTest, CloseFromAnotherThreadEndsAWaitingLoop) {
  auto peer = StartScriptPeer("{}");
  ASSERT_TRUE(peer->ok()) << peer->error();
  auto socket = WebSocket::from_url(PeerOptions(*peer));
  ASSERT_NE(socket, nullptr);
  DispatchThread driver(socket.get());
  socket->send("hello");
  // The echo proves that the loop is running, so the close below comes from a second thread while
  // the loop is in use.
  ASSERT_TRUE(driver.WaitForMessages(1));
  socket->close();
  ASSERT_TRUE(driver.WaitForEnd());
  std::string line;
  EXPECT_TRUE(peer->WaitForLine("CLOSED", &line, kWaitDeadlineMs));
}

// The driving loop waits up to a second for the socket; a frame queued or a
// close asked for meanwhile must end that wait, not sit it out.
TEST(WebSocketCloseTest, QueuedFramesAndACloseEndTheLoopsWait) {
  auto peer = StartScriptPeer(R"({"quiet": true})");
  ASSERT_TRUE(peer->ok()) << peer->error();
  auto socket = WebSocket::from_url(PeerOptions(*peer));
  ASSERT_NE(socket, nullptr);
  DispatchThread driver(socket.get());
  const int kTrips = 5;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kTrips; ++i) {
    // Sent while the loop waits: it has just delivered the former echo.
    socket->send("trip " + std::to_string(i));
    ASSERT_TRUE(driver.WaitForMessages(i + 1));
  }
  // Left to the loop's one-second wait, the trips would take seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  const auto close_start = std::chrono::steady_clock::now();
  // The limit of 500 ms is half the loop's wait, which separates a close that wakes the loop from
  // one noticed only when the wait runs out.
  socket->close();
  ASSERT_TRUE(driver.WaitForEnd());
  EXPECT_LT(std::chrono::steady_clock::now() - close_start, std::chrono::milliseconds(500));
}

TEST(WebSocketDummyTest, DoesNothingAndStaysClosed) {
  WebSocket* dummy = WebSocket::make_dummy();
  // Each call returns the same object, so it is shared and the test does not delete it.
  EXPECT_EQ(dummy, WebSocket::make_dummy());
  dummy->send("x");
  // A negative time-out commonly means to wait without end; on the dummy it must return at once,
  // or the test hangs here.
  dummy->poll(-1);
  dummy->dispatch([](const std::string&) { FAIL(); });
  EXPECT_EQ(dummy->getReadyState(), easywsclient::kClosed);
}

}  // namespace
}  // namespace testing
}  // namespace tarvel
