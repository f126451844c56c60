/*
 * Builds the client's HTTP upgrade request and checks the pieces of the server's answer.
 * ParseWsUrl supplies the host, port and path, and NewWebSocketKey the key that goes into
 * BuildUpgradeRequest. That same key, passed to WebSocketAccept, gives the value to compare with
 * what ParseAcceptHeader extracts. The functions share no state and do no network I/O.
 */
#include "sdk/rux/websocket/ws_handshake.h"

#include <strings.h>

#include <cctype>
#include <cstdio>

#include "common/tarvel/base/base64.h"
#include "common/tarvel/base/random_bytes.h"
#include "common/tarvel/base/sha1.h"

namespace easywsclient {
namespace detail {

namespace {

// Fixed by the WebSocket protocol; both ends must append exactly this text.
constexpr char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr char kAcceptName[] = "Sec-WebSocket-Accept";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

int ParseWsUrl(const std::string& url, WsUrl* parsed) {
  // URLs are below 128 characters, so every field fits its 128-byte buffer.
  char host[128] = {0};
  char path[128] = {0};
  int port = 0;
  const char* text = url.c_str();
  if (std::sscanf(text, "ws://%127[^:/]:%d/%127s", host, &port, path) == 3) {
    *parsed = WsUrl{host, port, path};
    return 1;
  }
  if (std::sscanf(text, "ws://%127[^:/]/%127s", host, path) == 2) {
    *parsed = WsUrl{host, 80, path};
    return 2;
  }
  if (std::sscanf(text, "ws://%127[^:/]:%d", host, &port) == 2) {
    *parsed = WsUrl{host, port, ""};
    return 3;
  }
  if (std::sscanf(text, "ws://%127[^:/]", host) == 1) {
    *parsed = WsUrl{host, 80, ""};
    return 4;
  }
  return 0;
}

std::string NewWebSocketKey() {
  std::string nonce(16, '\0');
  if (!tarvel::FillRandomBytes(&nonce[0], nonce.size())) return "";
  std::string key;
  tarvel::Base64Encode(nonce, &key);
  return key;
}

std::string WebSocketAccept(const std::string& key) {
  std::string accept;
  // The key is hashed as its base64 text, not as the 16 bytes it encodes.
  tarvel::Base64Encode(tarvel::Sha1Digest(key + kAcceptGuid), &accept);
  return accept;
}

std::string BuildUpgradeRequest(const WsUrl& url, const std::string& host_header,
                                const std::string& origin, const std::string& key) {
  std::string request = "GET /" + url.path + " HTTP/1.1\r\n";
  request += "Host: " + host_header;
  // Port 80 is the default for ws and is left out, whether the URL named it or not.
  if (url.port != 80) request += ":" + std::to_string(url.port);
  request += "\r\n";
  request += "Upgrade: websocket\r\n";
  request += "Connection: Upgrade\r\n";
  if (!origin.empty()) request += "Origin: " + origin + "\r\n";
  request += "Sec-WebSocket-Key: " + key + "\r\n";
  request += "Sec-WebSocket-Version: 13\r\n";
  request += "\r\n";
  return request;
}

bool IsSwitchingProtocolsStatus(const std::string& status_line) {
  // Read as digits, not as an int: a number past the int range must not
  // wrap around to 101.
  static const char kPrefix[] = "HTTP/1.1";
  if (status_line.compare(0, sizeof(kPrefix) - 1, kPrefix) != 0) return false;
  size_t pos = sizeof(kPrefix) - 1;
  while (pos < status_line.size() && std::isspace(static_cast<unsigned char>(status_line[pos]))) {
    ++pos;
  }
  // `pos` is at most the line's size, so compare cannot throw; a line that ends early just fails
  // to match.
  if (status_line.compare(pos, 3, "101") != 0) return false;
  pos += 3;
  // The next character must not be a digit, so "1010" is refused while a bare "101" passes.
  return pos == status_line.size() || !std::isdigit(static_cast<unsigned char>(status_line[pos]));
}

bool ParseAcceptHeader(const std::string& header_line, std::string* value) {
  const size_t name_size = sizeof(kAcceptName) - 1;
  // The size test comes first so that the index of the colon is valid.
  if (header_line.size() <= name_size || header_line[name_size] != ':' ||
      strncasecmp(header_line.c_str(), kAcceptName, name_size) != 0) {
    return false;
  }
  // Blanks include CR and LF, so a line may still carry its ending. A header with nothing after
  // the colon yields an empty value and still returns true.
  size_t begin = name_size + 1;
  size_t end = header_line.size();
  while (begin < end && IsBlank(header_line[begin])) ++begin;
  while (end > begin && IsBlank(header_line[end - 1])) --end;
  *value = header_line.substr(begin, end - begin);
  return true;
}

}  // namespace detail
}  // namespace easywsclient
