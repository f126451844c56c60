#ifndef SDK_RUX_WEBSOCKET_WS_HANDSHAKE_H_
#define SDK_RUX_WEBSOCKET_WS_HANDSHAKE_H_

#include <string>

// The parts of the HTTP upgrade that turns a TCP connection into a WebSocket.
namespace easywsclient {
namespace detail {

struct WsUrl {
  std::string host;
  int port = 80;
  std::string path;  // without the leading "/"
};

// Parses "ws://host:port/path", "ws://host/path", "ws://host:port" or
// "ws://host". Returns which of these forms matched (1 to 4), 0 for none.
int ParseWsUrl(const std::string& url, WsUrl* parsed);

// A fresh Sec-WebSocket-Key: 16 strong random bytes as base64 (24 characters).
// Empty when the random source fails.
std::string NewWebSocketKey();

// The Sec-WebSocket-Accept value a server must answer to `key`.
std::string WebSocketAccept(const std::string& key);

// The upgrade request, every line ending in CR LF, closed by an empty line.
std::string BuildUpgradeRequest(const WsUrl& url, const std::string& host_header,
                                const std::string& origin, const std::string& key);

// Whether a status line is "HTTP/1.1 101 ...": the status is the number 101
// itself, not another that an int would wrap to it.
bool IsSwitchingProtocolsStatus(const std::string& status_line);

// When `header_line` is the Sec-WebSocket-Accept header (name in any case),
// stores its value without surrounding blanks and returns true.
bool ParseAcceptHeader(const std::string& header_line, std::string* value);

}  // namespace detail
}  // namespace easywsclient

#endif  // SDK_RUX_WEBSOCKET_WS_HANDSHAKE_H_
