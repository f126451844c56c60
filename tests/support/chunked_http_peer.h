#ifndef TESTS_SUPPORT_CHUNKED_HTTP_PEER_H_
#define TESTS_SUPPORT_CHUNKED_HTTP_PEER_H_

#include <json/json.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/python_peer.h"

namespace tarvel {
namespace testing {

// One request as the HTTP peer received it.
struct SeenRequest {
  std::string method;
  std::string target;                                        // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string client_address;
  std::string body;  // the request body, as sent

  // The value of the first header of that name (case-insensitive); empty
  // when absent.
  std::string Header(const std::string& name) const;
  int HeaderCount(const std::string& name) const;
  // The query entries of the target in the order sent, values unescaped.
  std::vector<std::pair<std::string, std::string>> Query() const;
};

// How the peer ended one reply.
struct ServedReply {
  std::string target;
  int bytes = 0;       // body bytes sent
  std::string ending;  // "complete", "stalled", "closed", "client gone", ...
};

// The scripted HTTP/1.1 peer (tests/support/peers/chunked_http_peer.py) on a
// loopback port. `responses` is the array of reply scripts the peer's header
// describes; each request is answered by the first whose "match" occurs in
// its target.
class ChunkedHttpPeer {
 public:
  explicit ChunkedHttpPeer(const Json::Value& responses);

  bool ok() const { return peer_.ok(); }
  const std::string& error() const { return peer_.error(); }
  int port() const { return peer_.port(); }
  // "127.0.0.1:<port>"
  std::string HostPort() const;
  std::string Url(const std::string& target) const;

  // The next request not yet handed out, waiting for it when needed.
  bool NextRequest(SeenRequest* request, int timeout_ms = 10000);
  bool NextServed(ServedReply* reply, int timeout_ms = 10000);
  // Lets every reply scripted with "hold" go on.
  bool Release() { return peer_.WriteLine("RELEASE"); }

 private:
  PythonPeer peer_;
};

// A reply script: status and body text, sent in one chunk.
Json::Value TextReply(int status, const std::string& body);

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_CHUNKED_HTTP_PEER_H_
