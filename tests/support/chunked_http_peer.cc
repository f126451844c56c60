/*
 * Drives a scripted HTTP server in a Python process and turns its report lines into structs. The
 * reply script goes in as one JSON argument, and reports come back as a kind word, a space and a
 * JSON record. NextRequest and NextServed each wait for their own kind, so waiting for one leaves
 * the other's lines in place for a later call.
 */
#include "tests/support/chunked_http_peer.h"

#include <strings.h>

#include "common/tarvel/base/url_escape.h"
#include "sdk/rux/utils/json_text.h"

namespace tarvel {
namespace testing {

namespace {

std::string ScriptText(const Json::Value& responses) {
  Json::Value script;
  script["responses"] = responses;
  Json::FastWriter writer;
  return writer.write(script);
}

// The JSON record of the next line of that kind.
bool NextRecord(PythonPeer* peer, const std::string& kind, int timeout_ms, Json::Value* record) {
  std::string line;
  const std::string prefix = kind + " ";
  // A matching line is used up even if its JSON then fails to parse, so a repeated call moves on
  // to the next line.
  if (!peer->WaitForLine(prefix, &line, timeout_ms)) return false;
  return rux::ParseJsonText(line.substr(prefix.size()), record);
}

}  // namespace

std::string SeenRequest::Header(const std::string& name) const {
  for (const auto& header : headers) {
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return header.second;
  }
  return "";
}

// Shows repeated headers, which Header() hides by stopping at the first match.
int SeenRequest::HeaderCount(const std::string& name) const {
  int count = 0;
  for (const auto& header : headers) {
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) ++count;
  }
  return count;
}

std::vector<std::pair<std::string, std::string>> SeenRequest::Query() const {
  std::vector<std::pair<std::string, std::string>> entries;
  const size_t mark = target.find('?');
  if (mark == std::string::npos) return entries;
  size_t start = mark + 1;
  // For "/p?a=1&b" the pieces are "a=1" from 3 to 6 and "b" from 7 to 8, then start is 9 and the
  // loop ends. A target ending in '?' or '&' gives an empty piece, which is skipped.
  while (start <= target.size()) {
    size_t end = target.find('&', start);
    if (end == std::string::npos) end = target.size();
    const std::string piece = target.substr(start, end - start);
    if (!piece.empty()) {
      // Splits at the first '=', so a value may contain more of them. Names stay as sent, and "k"
      // and "k=" both give an empty value.
      const size_t equals = piece.find('=');
      if (equals == std::string::npos) {
        entries.emplace_back(piece, "");
      } else {
        entries.emplace_back(piece.substr(0, equals), UrlDecodeComponent(piece.substr(equals + 1)));
      }
    }
    start = end + 1;
  }
  return entries;
}

ChunkedHttpPeer::ChunkedHttpPeer(const Json::Value& responses)
    : peer_(PeerScript("chunked_http_peer.py"), {ScriptText(responses)}) {}

std::string ChunkedHttpPeer::HostPort() const { return "127.0.0.1:" + std::to_string(port()); }

// Nothing is put between port and target, so the target must bring its own leading slash.
std::string ChunkedHttpPeer::Url(const std::string& target) const {
  return "http://" + HostPort() + target;
}

bool ChunkedHttpPeer::NextRequest(SeenRequest* request, int timeout_ms) {
  Json::Value record;
  // On failure the caller's struct is left as it was.
  if (!NextRecord(&peer_, "REQUEST", timeout_ms, &record)) return false;
  request->method = record["method"].asString();
  request->target = record["target"].asString();
  // Headers and body are cleared so that one struct can serve several calls without piling up old
  // data.
  request->headers.clear();
  for (const Json::Value& header : record["headers"]) {
    request->headers.emplace_back(header[0].asString(), header[1].asString());
  }
  request->client_address = record["client"][0].asString();
  const std::string body_hex = record["body_hex"].asString();
  request->body.clear();
  // Each pair of hex digits is one byte, so "4f4b" becomes "OK". The bound i + 1 keeps the pair
  // inside the string and leaves out an odd last digit.
  for (size_t i = 0; i + 1 < body_hex.size(); i += 2) {
    request->body += static_cast<char>(HexPairValue(&body_hex[i]));
  }
  return true;
}

bool ChunkedHttpPeer::NextServed(ServedReply* reply, int timeout_ms) {
  Json::Value record;
  if (!NextRecord(&peer_, "SERVED", timeout_ms, &record)) return false;
  reply->target = record["target"].asString();
  reply->bytes = record["bytes"].asInt();
  reply->ending = record["ending"].asString();
  return true;
}

Json::Value TextReply(int status, const std::string& body) {
  Json::Value reply;
  reply["status"] = status;
  reply["content_type"] = "text/plain";
  reply["body_text"] = body;
  return reply;
}

}  // namespace testing
}  // namespace tarvel
