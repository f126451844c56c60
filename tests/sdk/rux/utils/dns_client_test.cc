/*
 * Checks the host-name hash, the DNS cache and the client that resolves names through both. The
 * fixtures hold a FakeDns, so expiry is driven by adding seconds to its clock and not by sleeping.
 * DnsCache::Instance() outlives the fixtures, which is why the cases use host names of their own.
 * The last test installs no fake and goes through the system resolver.
 */
#include "sdk/rux/utils/dns_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "common/tarvel/base/logging.h"
#include "tests/sdk/rux/utils/fake_dns.h"
#include "tests/support/log_capture.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace rux {
namespace {

using tarvel::testing::Eventually;
using tarvel::testing::RecordTexts;
using tarvel::testing::StderrCapture;
using testing::FakeDns;
using testing::Ip;

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Expected values from a separate byte-at-a-time implementation of lookup2
// that sign-extends every byte.
struct HashCase {
  const char* name;
  std::string bytes;
  // Start value passed to HashString32. The rows with 0xfd12deff are the ones HostCacheKey must
  // agree with.
  uint32_t initial;
  uint32_t hash;
};

TEST(HashString32Test, MatchesReferenceValues) {
  // lookup2 takes 12-byte blocks and then a tail of 0 to 11 bytes, so the lengths matter: 0, 1 and
  // 9 bytes are all tail, 12 leaves an empty tail, 15 leaves 3 bytes, 23 leaves the longest tail
  // of 11, and 30 is two blocks and 6.
  const HashCase cases[] = {
      {"empty", "", 0, 0xbd49d10d},
      {"empty with the host seed", "", 0xfd12deff, 0x0d46d8e3},
      {"one byte", "a", 0xfd12deff, 0xed6019bf},
      {"short name", "localhost", 0xfd12deff, 0xbf75ecb2},
      {"one full block", "abcdefghijkl", 0xfd12deff, 0xe37e3641},
      {"block and 11 bytes", "abcdefghijklmnopqrstuvw", 0xfd12deff, 0x98a285a1},
      {"block and 3 bytes", "asr.example.com", 0xfd12deff, 0xecbb4f3f},
      {"long text", "Four score and seven years ago", 0, 0x50f2424b},
      {"long text, other seed", "Four score and seven years ago", 1, 0x89deae7e},
      // Bytes of 0x80 and above count as negative.
      {"utf-8 name", "\xe4\xb8\xad\xe6\x96\x87.cn", 0xfd12deff, 0xbefad192},
      {"high bytes", "\x80\xff\x7f", 0xfd12deff, 0xfcd79e3f},
  };
  for (const HashCase& c : cases) {
    EXPECT_EQ(HashString32(c.bytes.data(), c.bytes.size(), c.initial), c.hash) << c.name;
  }
}

// The expected keys repeat table rows above, which ties HostCacheKey to HashString32 with the seed
// 0xfd12deff.
TEST(HashString32Test, HostKeyUsesTheHostSeed) {
  EXPECT_EQ(HostCacheKey("localhost"), 0xbf75ecb2u);
  EXPECT_EQ(HostCacheKey(""), 0x0d46d8e3u);
  // Unsigned bytes would give 0x7ec1334a and 0x123228e5.
  EXPECT_EQ(HostCacheKey("\xe4\xb8\xad\xe6\x96\x87.cn"), 0xbefad192u);
  EXPECT_EQ(HostCacheKey("\x80\xff\x7f"), 0xfcd79e3fu);
}

class DnsCacheTest : public ::testing::Test {
 protected:
  FakeDns dns_;
};

TEST_F(DnsCacheTest, StoresTheListWithTheTime) {
  DnsCache* cache = DnsCache::Instance();
  DnsCacheRecord record;
  EXPECT_FALSE(cache->Get("cache-never-stored.test", &record));

  // Put takes no time argument: the record is stamped from the installed clock, so this exact
  // value comes back as store_time.
  dns_.now = 5000;
  EXPECT_TRUE(cache->Put("cache-stored.test", {Ip("10.0.0.1"), Ip("10.0.0.2")}));
  ASSERT_TRUE(cache->Get("cache-stored.test", &record));
  EXPECT_EQ(record.ips, (std::vector<uint32_t>{Ip("10.0.0.1"), Ip("10.0.0.2")}));
  EXPECT_EQ(record.store_time, 5000);

  dns_.now = 6000;
  cache->Put("cache-stored.test", {Ip("10.0.0.3")});
  ASSERT_TRUE(cache->Get("cache-stored.test", &record));
  EXPECT_EQ(record.ips, std::vector<uint32_t>{Ip("10.0.0.3")});
  EXPECT_EQ(record.store_time, 6000);
}

// The cache tells entries apart by the 32-bit key alone. These two names hash alike, so the later
// Put overwrites the earlier one and both names then read 10.1.0.2.
TEST_F(DnsCacheTest, NamesWithOneKeyShareAnEntry) {
  ASSERT_EQ(HostCacheKey("host39949"), HostCacheKey("host45052"));
  DnsCache* cache = DnsCache::Instance();
  cache->Put("host39949", {Ip("10.1.0.1")});
  cache->Put("host45052", {Ip("10.1.0.2")});
  DnsCacheRecord first;
  DnsCacheRecord second;
  ASSERT_TRUE(cache->Get("host39949", &first));
  ASSERT_TRUE(cache->Get("host45052", &second));
  EXPECT_EQ(first.ips, std::vector<uint32_t>{Ip("10.1.0.2")});
  EXPECT_EQ(second.ips, std::vector<uint32_t>{Ip("10.1.0.2")});
}

class DnsClientTest : public ::testing::Test {
 protected:
  // The flag is process-wide, and the destructor runs even when an ASSERT leaves the test early.
  ~DnsClientTest() override { flag_v = 0; }

  // Declared before the client, so the fake is in place first and is removed last.
  FakeDns dns_;
  DnsClient client_;
};

TEST_F(DnsClientTest, AnswersFromTheCacheUpToThirtySeconds) {
  const std::string host = "fresh.test";
  const std::vector<uint32_t> ips = {Ip("10.2.0.9"), Ip("10.2.0.1"), Ip("10.2.0.5")};
  dns_.Answer(host, ips);
  std::vector<uint32_t> got;
  ASSERT_TRUE(client_.GetIp(host, &got));
  EXPECT_EQ(got, ips);  // the whole list, in the resolver's order
  EXPECT_EQ(dns_.Lookups(host), 1);

  // An age of exactly 30 seconds is still fresh: the resolver's new answer is not seen and the
  // lookup count stays at 1.
  dns_.now += 30;
  dns_.Answer(host, {Ip("10.2.0.7")});
  got.clear();
  ASSERT_TRUE(client_.GetIp(host, &got));
  EXPECT_EQ(got, ips);
  EXPECT_EQ(dns_.Lookups(host), 1);

  // At 31 seconds the record has expired, so a second lookup runs and its result is stored with
  // the new time.
  dns_.now += 1;
  got.clear();
  ASSERT_TRUE(client_.GetIp(host, &got));
  EXPECT_EQ(got, std::vector<uint32_t>{Ip("10.2.0.7")});
  EXPECT_EQ(dns_.Lookups(host), 2);
  DnsCacheRecord record;
  ASSERT_TRUE(DnsCache::Instance()->Get(host, &record));
  EXPECT_EQ(record.store_time, dns_.now.load());
}

TEST_F(DnsClientTest, FailedRefreshKeepsTheOldRecord) {
  const std::string host = "stale.test";
  dns_.Answer(host, {Ip("10.3.0.1")});
  std::vector<uint32_t> got;
  ASSERT_TRUE(client_.GetIp(host, &got));
  // The fake clock moves only when the test moves it, so this is the time the record was stamped
  // with.
  const int64_t stored_at = dns_.now.load();

  dns_.Fail(host);
  // One second past the limit, so GetIp has to ask the resolver, which no longer has an answer.
  dns_.now += 31;
  flag_v = 1;
  StderrCapture capture;
  got.clear();
  EXPECT_FALSE(client_.GetIp(host, &got));
  const std::vector<std::string> records = RecordTexts(capture.Lines());
  EXPECT_TRUE(Contains(records, "DnsCache expired for host:" + host +
                                    "(over 30 seconds).. Will retry to lookup dns"));
  EXPECT_TRUE(Contains(records, "Dns query failed for host: " + host));
  EXPECT_EQ(dns_.Lookups(host), 2);

  // GetIp does not fall back on the expired address, but the record stays, with its old time. It
  // therefore still counts as expired for the next call.
  DnsCacheRecord record;
  ASSERT_TRUE(DnsCache::Instance()->Get(host, &record));
  EXPECT_EQ(record.ips, std::vector<uint32_t>{Ip("10.3.0.1")});
  EXPECT_EQ(record.store_time, stored_at);
}

// A failure is not remembered as an empty record: Get finds nothing afterwards.
TEST_F(DnsClientTest, UnknownNameFailsWithoutCaching) {
  std::vector<uint32_t> got;
  EXPECT_FALSE(client_.GetIp("unknown.test", &got));
  EXPECT_TRUE(got.empty());
  DnsCacheRecord record;
  EXPECT_FALSE(DnsCache::Instance()->Get("unknown.test", &record));
}

TEST_F(DnsClientTest, LateAnswerIsDroppedAfterTheTimeOut) {
  const std::string host = "slow.test";
  dns_.SetSlowHost(host);
  dns_.Answer(host, {Ip("10.4.0.1")});
  StderrCapture capture;
  std::vector<uint32_t> got;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client_.GetIp(host, &got));
  // However the condition wakes, the caller waits out the whole time-out,
  // and no more than that: 800 ms, whatever the resolver does.
  const int64_t waited_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
  EXPECT_GE(waited_ms, 800);
  // The upper bound leaves room for a loaded machine while still proving that the caller did not
  // wait for the blocked resolver.
  EXPECT_LT(waited_ms, 2000);
  EXPECT_TRUE(got.empty());
  // The abandoned lookup is still held at the gate, so it has not been cleaned up yet.
  EXPECT_EQ(dns_client_internal::LiveLookups(), 1);

  dns_.release_slow.Open();
  // The fake counts before it returns, so the lookup may still be logging and cleaning up at this
  // point. Waiting for LiveLookups() to reach 0 makes the log and cache checks below final, and
  // keeps the lookup from outliving dns_.
  ASSERT_TRUE(dns_.slow_returned.WaitAtLeast(1));
  ASSERT_TRUE(Eventually([] { return dns_client_internal::LiveLookups() == 0; }));
  const std::vector<std::string> records = RecordTexts(capture.Lines());
  EXPECT_TRUE(Contains(records, "GetHostIp timeout"));
  // The "success 1" shows that the late lookup did find an address, which still must not reach the
  // cache.
  EXPECT_TRUE(Contains(records, "GetHostIp returned but timeout, success 1"));
  DnsCacheRecord record;
  EXPECT_FALSE(DnsCache::Instance()->Get(host, &record));
}

TEST_F(DnsClientTest, RefreshStoresOnlyWhatResolved) {
  dns_.Answer("refresh.test", {Ip("10.5.0.1")});
  client_.Refresh("refresh.test");
  client_.Refresh("refresh-unknown.test");
  DnsCacheRecord record;
  ASSERT_TRUE(DnsCache::Instance()->Get("refresh.test", &record));
  EXPECT_EQ(record.ips, std::vector<uint32_t>{Ip("10.5.0.1")});
  EXPECT_FALSE(DnsCache::Instance()->Get("refresh-unknown.test", &record));
}

// A numeric address needs no name server, so the real resolver can be used without a network.
TEST(GetHostIpWithTimeoutTest, ResolvesThroughTheSystemResolver) {
  std::vector<uint32_t> got;
  ASSERT_TRUE(GetHostIpWithTimeout("127.0.0.1", &got, 10000));
  EXPECT_EQ(got, std::vector<uint32_t>{Ip("127.0.0.1")});
  // The caller joined and deleted the finished lookup.
  EXPECT_EQ(dns_client_internal::LiveLookups(), 0);
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
