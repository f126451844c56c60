/*
 * Resolves host names through a process-wide cache, with a time limit on each lookup that the
 * cache cannot answer. A miss or an expired record starts a thread that runs the blocking resolver
 * while the caller waits on a condition. A state field under the lookup's mutex decides whether
 * the answer is handed over or dropped, and which side deletes the object. Cache keys are 32-bit
 * hashes of the names. The resolver and the clock are read through atomic overrides, because
 * lookup threads may use them while another thread sets them.
 */
#include "sdk/rux/utils/dns_client.h"

#include <atomic>
#include <chrono>
#include <ctime>

#include "common/tarvel/base/host_ip.h"
#include "common/tarvel/base/logging.h"

namespace tarvel {
namespace rux {

namespace {

constexpr uint32_t kHostKeySeed = 0xfd12deff;
constexpr uint32_t kGoldenRatio = 0x9e3779b9;

std::atomic<dns_client_internal::Resolver> resolver_override{nullptr};
std::atomic<dns_client_internal::Clock> clock_override{nullptr};
std::atomic<int> live_lookups{0};

bool Resolve(const std::string& host, std::vector<uint32_t>* ips) {
  // Loaded once into a local, so the pointer tested is the pointer called even if the override
  // changes in between.
  dns_client_internal::Resolver resolver = resolver_override.load();
  return resolver != nullptr ? resolver(host, ips) : GetHostIp(host, ips);
}

// clang-format off
void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  // Each step uses the values just changed by the steps before it, so the order is part of the
  // hash. Unsigned arithmetic wraps modulo 2^32.
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}
// clang-format on

// Byte `i` of `data`, sign-extended, shifted into place.
uint32_t Byte(const char* data, size_t i, int shift) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(data[i]))) << shift;
}

uint32_t Word(const char* data) {
  // The bytes are added, not ORed: a sign-extended byte also changes the bits above its own place.
  // Byte 0x80 at shift 8 contributes 0xffff8000.
  return Byte(data, 0, 0) + Byte(data, 1, 8) + Byte(data, 2, 16) + Byte(data, 3, 24);
}

}  // namespace

uint32_t HashString32(const char* data, size_t length, uint32_t initial) {
  uint32_t a = kGoldenRatio;
  uint32_t b = kGoldenRatio;
  uint32_t c = initial;
  size_t left = length;
  // Whole 12-byte blocks are mixed here and the switch takes the remaining 0 to 11 bytes. For 14
  // bytes, one block is mixed and cases 2 and 1 then add the last two to a.
  while (left >= 12) {
    a += Word(data);
    b += Word(data + 4);
    c += Word(data + 8);
    Mix(a, b, c);
    data += 12;
    left -= 12;
  }
  // This is the full length, not the remainder, cut to 32 bits.
  c += static_cast<uint32_t>(length);
  // The lowest byte of c holds the length, so the last bytes of c start at
  // its second byte.
  switch (left) {
    case 11:
      c += Byte(data, 10, 24);
      [[fallthrough]];
    case 10:
      c += Byte(data, 9, 16);
      [[fallthrough]];
    case 9:
      c += Byte(data, 8, 8);
      [[fallthrough]];
    case 8:
      b += Byte(data, 7, 24);
      [[fallthrough]];
    case 7:
      b += Byte(data, 6, 16);
      [[fallthrough]];
    case 6:
      b += Byte(data, 5, 8);
      [[fallthrough]];
    case 5:
      b += Byte(data, 4, 0);
      [[fallthrough]];
    case 4:
      a += Byte(data, 3, 24);
      [[fallthrough]];
    case 3:
      a += Byte(data, 2, 16);
      [[fallthrough]];
    case 2:
      a += Byte(data, 1, 8);
      [[fallthrough]];
    case 1:
      a += Byte(data, 0, 0);
      [[fallthrough]];
    default:
      break;
  }
  // Runs even when no bytes are left, so the length just added is still mixed in.
  Mix(a, b, c);
  return c;
}

uint32_t HostCacheKey(const std::string& host) {
  return HashString32(host.data(), host.size(), kHostKeySeed);
}

DnsCache* DnsCache::Instance() {
  static DnsCache instance;
  return &instance;
}

bool DnsCache::Get(const std::string& host, DnsCacheRecord* record) {
  // The hash is computed before locking, which keeps the critical section down to the map search
  // and the copy.
  const uint32_t key = HostCacheKey(host);
  MutexLock lock(&mutex_);
  auto it = records_.find(key);
  if (it == records_.end()) return false;
  *record = it->second;
  return true;
}

bool DnsCache::Put(const std::string& host, const std::vector<uint32_t>& ips) {
  const uint32_t key = HostCacheKey(host);
  const int64_t now = dns_client_internal::Now();
  MutexLock lock(&mutex_);
  // Creates the record on first use and otherwise overwrites it, so the addresses and their time
  // change together under the lock.
  DnsCacheRecord& record = records_[key];
  record.ips = ips;
  record.store_time = now;
  return true;
}

DnsClient::DnsClient()
    : cache_(DnsCache::Instance()),
      timeout_ms_(kLookupTimeoutMs),
      expire_seconds_(kExpireSeconds) {}

bool DnsClient::GetIp(const std::string& host, std::vector<uint32_t>* ips) {
  DnsCacheRecord record;
  if (cache_->Get(host, &record)) {
    // A record exactly 30 seconds old is still served; at 31 seconds it is looked up again.
    if (dns_client_internal::Now() - record.store_time <= expire_seconds_) {
      *ips = record.ips;
      return true;
    }
    VLOG(1) << "DnsCache expired for host:" << host << "(over " << expire_seconds_ << " seconds)."
            << ". Will retry to lookup dns";
  }
  // No lock is held from the cache check to the store, so two threads may look up the same host at
  // once; the later Put wins.
  if (GetHostIpWithTimeout(host, ips, timeout_ms_)) {
    cache_->Put(host, *ips);
    return true;
  }
  VLOG(1) << "Dns query failed for host: " << host;
  return false;
}

void DnsClient::Refresh(const std::string& host) {
  std::vector<uint32_t> ips;
  // A failed lookup stores nothing, so an earlier record keeps its addresses and its age.
  if (Resolve(host, &ips)) cache_->Put(host, ips);
}

bool GetHostIpWithTimeout(const std::string& host, std::vector<uint32_t>* ips, int timeout_ms) {
  AsyncDnsClient* lookup = new AsyncDnsClient(host);
  // The steady clock keeps changes to the wall clock from stretching or shortening the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  lookup->mutex_.Lock();
  // Started under the mutex, so the lookup cannot report before we wait.
  lookup->Start();
  // Waits out the whole time-out: a spurious wake-up must not end it early.
  while (lookup->state_ == AsyncDnsClient::kWaiting) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    // Rounded up, so that 0.4 ms left waits 1 ms; rounding down would give 0 and make the loop
    // spin until the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    lookup->done_.TimedWait(&lookup->mutex_, static_cast<int>(left.count()));
  }
  switch (lookup->state_) {
    case AsyncDnsClient::kWaiting:
      lookup->state_ = AsyncDnsClient::kAbandoned;
      LOG(WARNING) << "GetHostIp timeout";
      // From here on the lookup thread owns the object.
      lookup->mutex_.Unlock();
      return false;
    case AsyncDnsClient::kDone: {
      const bool success = lookup->success_;
      if (success) *ips = lookup->ips_;
      // Joining with the mutex held cannot deadlock: Run released it before this thread could see
      // kDone, and does not take it again. The join must come before the delete, as the thread may
      // still be leaving Run.
      lookup->Join();
      lookup->mutex_.Unlock();
      delete lookup;
      return success;
    }
    default:
      lookup->mutex_.Unlock();
      return false;
  }
}

AsyncDnsClient::AsyncDnsClient(const std::string& host) : Thread(true), host_(host) {
  ++live_lookups;
}

AsyncDnsClient::~AsyncDnsClient() { --live_lookups; }

void AsyncDnsClient::Run() {
  std::vector<uint32_t> ips;
  // Resolved into a local without the mutex, so the caller can time out and abandon the lookup
  // meanwhile.
  const bool success = Resolve(host_, &ips);
  mutex_.Lock();
  if (state_ == kWaiting) {
    ips_ = std::move(ips);
    success_ = success;
    state_ = kDone;
    done_.Signal();
    mutex_.Unlock();
    return;
  }
  if (state_ == kAbandoned) {
    LOG(INFO) << "GetHostIp returned but timeout, success " << (success ? 1 : 0);
    // The caller has gone and nobody will join this thread, so it detaches itself. The mutex is a
    // member and has to be released before the object is deleted, and nothing may touch the object
    // after that.
    Detach();
    mutex_.Unlock();
    delete this;
    return;
  }
  mutex_.Unlock();
}

namespace dns_client_internal {

void SetResolver(Resolver resolver) { resolver_override.store(resolver); }

void SetClock(Clock clock) { clock_override.store(clock); }

int64_t Now() {
  Clock clock = clock_override.load();
  return clock != nullptr ? clock() : static_cast<int64_t>(std::time(nullptr));
}

int LiveLookups() { return live_lookups.load(); }

}  // namespace dns_client_internal

}  // namespace rux
}  // namespace tarvel
