#ifndef SDK_RUX_UTILS_DNS_CLIENT_H_
#define SDK_RUX_UTILS_DNS_CLIENT_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/tarvel/base/mutex.h"
#include "common/tarvel/base/thread.h"

namespace tarvel {
namespace rux {

// Bob Jenkins' lookup2 hash of `length` bytes with the initial value
// `initial`. Each byte is taken as a signed 8-bit value, so bytes of 0x80 and
// above hash differently from the published code; the keys stay in-process.
uint32_t HashString32(const char* data, size_t length, uint32_t initial);
// The cache key of a host name.
uint32_t HostCacheKey(const std::string& host);

struct DnsCacheRecord {
  // IPv4 addresses in network byte order, in the resolver's order.
  std::vector<uint32_t> ips;
  // Wall-clock seconds since the epoch when the list was stored.
  int64_t store_time = 0;
};

// The process-wide cache of resolved host names, keyed by HostCacheKey: two
// names with the same key share one entry. Entries are only ever overwritten.
class DnsCache {
 public:
  static DnsCache* Instance();

  // A copy of the host's record; false when there is none.
  bool Get(const std::string& host, DnsCacheRecord* record) EXCLUDES(mutex_);
  // Stores the list with the current time. Always true.
  bool Put(const std::string& host, const std::vector<uint32_t>& ips) EXCLUDES(mutex_);

 private:
  DnsCache() = default;

  std::map<uint32_t, DnsCacheRecord> records_ GUARDED_BY(mutex_);
  Mutex mutex_;
};

// Answers from the shared cache while an entry is at most 30 s old, and
// otherwise looks the name up again, giving up after 800 ms.
class DnsClient {
 public:
  static constexpr int kLookupTimeoutMs = 800;
  static constexpr int kExpireSeconds = 30;

  DnsClient();
  DnsClient(const DnsClient&) = delete;
  DnsClient& operator=(const DnsClient&) = delete;

  // The cached or freshly resolved addresses of `host`; false when the
  // lookup failed or timed out (an older cached record then stays as it is).
  bool GetIp(const std::string& host, std::vector<uint32_t>* ips);
  // A blocking lookup on the calling thread that stores what it finds.
  void Refresh(const std::string& host);

 private:
  DnsCache* const cache_;
  const int timeout_ms_;
  const int expire_seconds_;
};

// Resolves `host` on a thread of its own and waits at most `timeout_ms`. On a
// time-out the lookup thread is left to finish and delete itself; its late
// answer is dropped.
bool GetHostIpWithTimeout(const std::string& host, std::vector<uint32_t>* ips, int timeout_ms);

// One lookup running on its own thread. Whichever side comes last deletes it:
// the caller when the lookup finished while it waited, the lookup thread when
// the caller gave up.
class AsyncDnsClient : public Thread {
 public:
  enum State { kWaiting = 0, kAbandoned = 1, kDone = 2 };

  explicit AsyncDnsClient(const std::string& host);
  ~AsyncDnsClient() override;

 protected:
  void Run() override;

 private:
  friend bool GetHostIpWithTimeout(const std::string& host, std::vector<uint32_t>* ips,
                                   int timeout_ms);

  Mutex mutex_;
  Condition done_;
  const std::string host_;
  std::vector<uint32_t> ips_ GUARDED_BY(mutex_);
  int state_ GUARDED_BY(mutex_) = kWaiting;
  bool success_ GUARDED_BY(mutex_) = false;
};

namespace dns_client_internal {

// What the lookups resolve with and what the cache tells the time by; both
// default to the system's (GetHostIp and the wall clock in seconds). Tests
// replace them for the whole process; null restores the default.
using Resolver = bool (*)(const std::string& host, std::vector<uint32_t>* ips);
using Clock = int64_t (*)();
void SetResolver(Resolver resolver);
void SetClock(Clock clock);
int64_t Now();
// The AsyncDnsClient objects alive now, abandoned ones included.
int LiveLookups();

}  // namespace dns_client_internal

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_UTILS_DNS_CLIENT_H_
