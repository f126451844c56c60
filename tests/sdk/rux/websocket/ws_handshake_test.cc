/*
 * Checks the pieces of the opening handshake as functions on strings, without a connection:
 * splitting a ws URL, building the upgrade request, making a key, computing the accept value and
 * reading the server's status and accept lines. The tables lean on inputs that nearly match, since
 * those are what a loose parser would let through.
 */
#include "sdk/rux/websocket/ws_handshake.h"

#include <gtest/gtest.h>

#include "common/tarvel/base/base64.h"

namespace easywsclient {
namespace detail {
namespace {

// The form is the return value: 1 for host, port and path, 2 for host and path, 3 for host and
// port, 4 for the host alone. A bare trailing slash after the port still counts as form 3, and a
// space ends the path.
TEST(WsHandshakeTest, ParsesTheFourUrlForms) {
  const struct {
    const char* url;
    int form;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"ws://10.1.2.3:8080/asr?x=1", 1, "10.1.2.3", 8080, "asr?x=1"},
      {"ws://10.1.2.3/asr?x=1", 2, "10.1.2.3", 80, "asr?x=1"},
      {"ws://speech.example:9000", 3, "speech.example", 9000, ""},
      {"ws://speech.example:9000/", 3, "speech.example", 9000, ""},
      {"ws://speech.example", 4, "speech.example", 80, ""},
      {"ws://host/a b", 2, "host", 80, "a"},
  };
  for (const auto& c : cases) {
    // A fresh WsUrl for each row keeps a port or path left by one row from passing for the next
    // one's.
    WsUrl url;
    EXPECT_EQ(ParseWsUrl(c.url, &url), c.form) << c.url;
    EXPECT_EQ(url.host, c.host) << c.url;
    EXPECT_EQ(url.port, c.port) << c.url;
    EXPECT_EQ(url.path, c.path) << c.url;
  }
  WsUrl url;
  // Another scheme or an empty host gives 0. The fields are not checked then, so callers should
  // not rely on them.
  for (const char* bad : {"wss://host/", "http://host/", "ws://", "ws:///path"}) {
    EXPECT_EQ(ParseWsUrl(bad, &url), 0) << bad;
  }
}

TEST(WsHandshakeTest, HostLineCarriesThePortUnless80) {
  WsUrl url{"10.1.2.3", 80, "asr?x=1"};
  // The Host line takes its name from the argument and not from url.host, which differs here on
  // purpose. An empty origin leaves out the Origin line.
  EXPECT_EQ(BuildUpgradeRequest(url, "speech.example", "", "KEY"),
            "GET /asr?x=1 HTTP/1.1\r\n"
            "Host: speech.example\r\n"
            "Upgrade: websocket\r\n"
            "Connection: Upgrade\r\n"
            "Sec-WebSocket-Key: KEY\r\n"
            "Sec-WebSocket-Version: 13\r\n"
            "\r\n");
  url.port = 8080;
  std::string request = BuildUpgradeRequest(url, "speech.example", "http://o", "KEY");
  // The leading line break in the searched text ties the match to the start of a header line.
  EXPECT_NE(request.find("\r\nHost: speech.example:8080\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nOrigin: http://o\r\n"), std::string::npos);
}

TEST(WsHandshakeTest, KeysAreFreshSixteenByteNonces) {
  std::string first = NewWebSocketKey();
  std::string second = NewWebSocketKey();
  // Base64 turns each started group of 3 bytes into 4 characters, so 16 bytes make 6 groups and 24
  // characters.
  EXPECT_EQ(first.size(), 24u);
  EXPECT_NE(first, second);
  std::string nonce;
  ASSERT_TRUE(tarvel::Base64Decode(first, &nonce));
  EXPECT_EQ(nonce.size(), 16u);
}

TEST(WsHandshakeTest, AcceptValueAndHeader) {
  // The worked example of the protocol's opening handshake.
  EXPECT_EQ(WebSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  std::string value;
  EXPECT_TRUE(ParseAcceptHeader("sec-websocket-accept:  abc= \r\n", &value));
  EXPECT_EQ(value, "abc=");
  // A longer name that begins with the wanted one must not match.
  EXPECT_FALSE(ParseAcceptHeader("Sec-WebSocket-Accepted: abc\r\n", &value));
  EXPECT_FALSE(ParseAcceptHeader("Sec-WebSocket-Key: abc\r\n", &value));
}

// The out-of-range rows are 2^32 + 101, 101 - 2^32 and 2^64 + 101. Each becomes 101 when cut to 32
// bits, so the check must not depend on a narrowed number.
TEST(WsHandshakeTest, OnlyTheNumber101SwitchesProtocols) {
  const struct {
    const char* line;
    bool switches;
  } cases[] = {
      {"HTTP/1.1 101 Switching Protocols\r\n", true},
      {"HTTP/1.1 101\r\n", true},
      {"HTTP/1.1 101", true},
      {"HTTP/1.1 200 OK\r\n", false},
      {"HTTP/1.0 101 Switching\r\n", false},
      {"HTTP/1.1 1010 Switching\r\n", false},
      {"HTTP/1.1 10 Switching\r\n", false},
      {"HTTP/1.1 \r\n", false},
      {"HTTP/1.1", false},
      // Numbers past the int range that wrap to 101.
      {"HTTP/1.1 4294967397 Switching Protocols\r\n", false},
      {"HTTP/1.1 -4294967195 Switching Protocols\r\n", false},
      {"HTTP/1.1 18446744073709551717 Switching Protocols\r\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSwitchingProtocolsStatus(c.line), c.switches) << c.line;
  }
}

}  // namespace
}  // namespace detail
}  // namespace easywsclient
