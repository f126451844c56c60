/*
 * Checks host name resolution, the address texts and the records written along the way. The
 * successful cases use the system resolver with loopback names, while the failures inject a
 * resolver through GetHostIpWith so that each error code can be produced at will. Addresses are
 * handled in network byte order throughout, and results are appended to the caller's vector.
 */
#include "common/tarvel/base/host_ip.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_capture.h"

namespace tarvel {
namespace {

using testing::RecordTexts;
using testing::StderrCapture;
using Texts = std::vector<std::string>;

// Converted to network byte order, the form in which GetHostIp returns addresses.
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

TEST(IpToStringTest, DottedDecimal) {
  EXPECT_EQ(IpToString(htonl(0xC0A80001)), "192.168.0.1");
  EXPECT_EQ(IpToString(kLoopback), "127.0.0.1");
  EXPECT_EQ(IpToString(0), "0.0.0.0");
}

TEST(GetHostIpTest, DottedAddressResolvesToItself) {
  // The vector starts with an entry to show that results are added behind it.
  std::vector<uint32_t> ips = {1};
  StderrCapture capture;
  ASSERT_TRUE(GetHostIp("127.0.0.1", &ips));
  EXPECT_EQ(ips, (std::vector<uint32_t>{1, kLoopback}));
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (Texts{"gethostbyname begin:  127.0.0.1", "address: 127.0.0.1"}));
}

TEST(GetHostIpTest, LocalhostResolvesToLoopback) {
  std::vector<uint32_t> ips;
  StderrCapture capture;
  ASSERT_TRUE(GetHostIp("localhost", &ips));
  ASSERT_FALSE(ips.empty());
  // localhost may have several addresses, so the test only asks that loopback is among them and
  // that each one has its record, in the same order.
  EXPECT_NE(std::find(ips.begin(), ips.end(), kLoopback), ips.end());
  Texts texts = RecordTexts(capture.Lines());
  ASSERT_EQ(texts.size(), 1 + ips.size());
  EXPECT_EQ(texts[0], "gethostbyname begin:  localhost");
  for (size_t i = 0; i < ips.size(); ++i) EXPECT_EQ(texts[i + 1], "address: " + IpToString(ips[i]));
}

TEST(GetHostIpTest, SafeFromParallelThreads) {
  std::atomic<int> resolved{0};
  StderrCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&resolved] {
      for (int i = 0; i < 20; ++i) {
        std::vector<uint32_t> ips;
        // Odd rounds look up the name and even rounds the dotted form. Eight threads with 20
        // rounds each give the 160 successes expected below; a result mixed up between threads
        // would lack loopback and lower the count.
        if (GetHostIp(i % 2 ? "localhost" : "127.0.0.1", &ips) && !ips.empty() &&
            std::find(ips.begin(), ips.end(), kLoopback) != ips.end()) {
          ++resolved;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(resolved.load(), 160);
}

// Passes the wanted error code to FailingResolver, whose parameters have no room for it; it must
// be set before the call.
int resolver_error = 0;
int FailingResolver(const std::string&, std::vector<uint32_t>* ips) {
  ips->push_back(kLoopback);  // ignored on failure
  return resolver_error;
}

struct FailureCase {
  int error;
  std::string explanation;
};

// GoogleTest finds this overload by its name and uses it to print the parameter of a test.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << "resolver error " << c.error; }

class GetHostIpFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(GetHostIpFailureTest, RecordsTheErrorAndExplainsIt) {
  resolver_error = GetParam().error;
  std::vector<uint32_t> ips;
  StderrCapture capture;
  EXPECT_FALSE(host_ip_internal::GetHostIpWith(FailingResolver, "h.example", &ips));
  std::string text = capture.Stop();
  // The address that the resolver pushed before failing must not reach the caller.
  EXPECT_TRUE(ips.empty());
  // The explanation follows the two records as plain text, without a record prefix and possibly
  // without a final newline. The output is therefore split by hand at its first two newlines
  // instead of being read as lines.
  size_t first_end = text.find('\n');
  size_t second_end = text.find('\n', first_end + 1);
  ASSERT_NE(second_end, std::string::npos) << text;
  EXPECT_EQ(RecordTexts({text.substr(0, first_end),
                         text.substr(first_end + 1, second_end - first_end - 1)}),
            (Texts{"gethostbyname begin:  h.example",
                   "gethostbyname error:  " + std::to_string(GetParam().error)}));
  EXPECT_EQ(text.substr(second_end + 1), GetParam().explanation);
}

// The explanations are compared exactly: the one for TRY_AGAIN has no newline, and NETDB_INTERNAL
// has no explanation at all.
INSTANTIATE_TEST_SUITE_P(
    ResolverErrors, GetHostIpFailureTest,
    ::testing::Values(FailureCase{HOST_NOT_FOUND, "The host was not found.\n"},
                      FailureCase{TRY_AGAIN, "The name server is temporarily unavailable."},
                      FailureCase{NO_RECOVERY, "A non-recoverable name server error occurred.\n"},
                      FailureCase{NO_DATA, "The name is valid but it has no address.\n"},
                      FailureCase{NETDB_INTERNAL, ""}));

TEST(GetHostIpDebugTest, AppendsRawAddressBytes) {
  std::vector<std::string> ips;
  StderrCapture capture;
  ASSERT_TRUE(GetHostIpDebug("127.0.0.1", &ips));
  // The debug variant returns four raw bytes in network order instead of a number. The explicit
  // length keeps the null bytes in the expected text.
  EXPECT_EQ(ips, Texts{std::string("\x7F\x00\x00\x01", 4)});
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (Texts{"gethostbyname begin222:  127.0.0.1", "address222: 127.0.0.1"}));
}

}  // namespace
}  // namespace tarvel
