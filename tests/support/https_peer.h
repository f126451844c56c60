#ifndef TESTS_SUPPORT_HTTPS_PEER_H_
#define TESTS_SUPPORT_HTTPS_PEER_H_

#include <string>

#include "tests/support/python_peer.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace testing {

// The HTTPS peer (tests/support/peers/https_peer.py) on a loopback port. It
// makes a test CA and a server certificate for the name "localhost" with the
// openssl command, in a folder of its own, and answers every GET with 200
// and the body "secure hello\n".
class HttpsPeer {
 public:
  HttpsPeer();

  bool ok() const { return peer_.ok(); }
  const std::string& error() const { return peer_.error(); }
  // The test CA's certificate, in PEM; no system store holds it.
  std::string CaFile() const { return folder_.File("ca.pem"); }
  // "https://" `host` ":" port `path`.
  std::string Url(const std::string& host, const std::string& path) const;
  // The path of the next request that got past the TLS handshake.
  bool NextRequest(std::string* path, int timeout_ms = 10000);

 private:
  TempDir folder_;  // before the peer, which writes into it
  PythonPeer peer_;
};

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_HTTPS_PEER_H_
