// Both HTTP clients verify the server's certificate and its name, against an
// HTTPS peer whose CA no system store holds.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "sdk/rux/services/online_tts/http_chunk_client.h"
#include "sdk/rux/utils/http_client.h"
#include "tests/support/https_peer.h"
#include "tests/support/log_capture.h"

namespace tarvel {
namespace rux {
namespace {

using testing::HttpsPeer;

// What one GET brought: the body when it completed with 200, else why not.
struct Fetched {
  bool ok = false;
  std::string body;
};

size_t AppendBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// An empty `ca_file` leaves the system's store in force.
Fetched ChunkedClientGet(const std::string& url, const std::string& ca_file) {
  Fetched fetched;
  HttpChunkClient client;
  client.SetWriteCallback(&fetched.body, &AppendBody);
  client.SetConnectTimeoutMs(10000);
  client.SetTimeoutMs(20000);
  if (!ca_file.empty()) {
    EXPECT_EQ(client.SetCaFile(ca_file), CURLE_OK);
  }
  fetched.ok = client.Fetch(url) && client.GetResponseCode() == 200;
  return fetched;
}

Fetched GeneralClientGet(const std::string& url, const std::string& ca_file) {
  Fetched fetched;
  HttpClient client;
  client.SetConnectTimeoutMs(10000);
  client.SetTimeoutMs(20000);
  if (!ca_file.empty()) {
    EXPECT_EQ(client.SetCaFile(ca_file), CURLE_OK);
  }
  fetched.ok = client.FetchUrl(url) && client.ResponseCode() == 200;
  if (!fetched.ok) {
    EXPECT_EQ(client.ResultCode(), CURLE_PEER_FAILED_VERIFICATION);
  }
  fetched.body = client.ResponseBody();
  return fetched;
}

struct ClientCase {
  const char* name;
  Fetched (*get)(const std::string& url, const std::string& ca_file);
};

void PrintTo(const ClientCase& c, std::ostream* out) { *out << c.name; }

class HttpTlsTest : public ::testing::TestWithParam<ClientCase> {};

TEST_P(HttpTlsTest, FetchesOnlyFromAServerItCanVerify) {
  HttpsPeer peer;
  ASSERT_TRUE(peer.ok()) << peer.error();
  testing::StderrCapture capture;  // the refused fetches' error records

  // The system's store does not know the test CA.
  EXPECT_FALSE(GetParam().get(peer.Url("localhost", "/unknown-ca"), "").ok);
  // The certificate names "localhost", not the address.
  EXPECT_FALSE(GetParam().get(peer.Url("127.0.0.1", "/wrong-name"), peer.CaFile()).ok);

  const Fetched trusted = GetParam().get(peer.Url("localhost", "/trusted"), peer.CaFile());
  EXPECT_TRUE(trusted.ok);
  EXPECT_EQ(trusted.body, "secure hello\n");
  // Neither refused fetch got as far as a request.
  std::string path;
  ASSERT_TRUE(peer.NextRequest(&path));
  EXPECT_EQ(path, "/trusted");
}

INSTANTIATE_TEST_SUITE_P(Clients, HttpTlsTest,
                         ::testing::Values(ClientCase{"chunked", &ChunkedClientGet},
                                           ClientCase{"general", &GeneralClientGet}),
                         [](const ::testing::TestParamInfo<ClientCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace rux
}  // namespace tarvel
