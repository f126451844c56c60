#ifndef TESTS_SDK_RUX_UTILS_FAKE_DNS_H_
#define TESTS_SDK_RUX_UTILS_FAKE_DNS_H_

#include <arpa/inet.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/tarvel/base/mutex.h"
#include "sdk/rux/utils/dns_client.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace rux {
namespace testing {

inline uint32_t Ip(const char* text) { return inet_addr(text); }

// A resolver and a wall clock under the test's control, installed for the
// whole process while the object lives. Names it has no answer for fail;
// lookups of `slow_host` wait until the test opens `release_slow`.
class FakeDns {
 public:
  FakeDns() {
    Current() = this;
    dns_client_internal::SetResolver(&FakeDns::Resolve);
    dns_client_internal::SetClock(&FakeDns::Now);
  }
  ~FakeDns() {
    dns_client_internal::SetResolver(nullptr);
    dns_client_internal::SetClock(nullptr);
    Current() = nullptr;
  }
  FakeDns(const FakeDns&) = delete;
  FakeDns& operator=(const FakeDns&) = delete;

  void Answer(const std::string& host, const std::vector<uint32_t>& ips) {
    MutexLock lock(&mutex_);
    answers_[host] = ips;
  }
  void Fail(const std::string& host) {
    MutexLock lock(&mutex_);
    answers_.erase(host);
  }
  int Lookups(const std::string& host) {
    MutexLock lock(&mutex_);
    return lookups_[host];
  }
  void SetSlowHost(const std::string& host) {
    MutexLock lock(&mutex_);
    slow_host_ = host;
  }

  // Each fake clock starts far past the one before it, so that whatever
  // earlier tests (or earlier repeats of this one) left in the process-wide
  // cache has long expired.
  std::atomic<int64_t> now{NextStart()};
  tarvel::testing::Gate release_slow;
  tarvel::testing::SyncCounter slow_returned;

 private:
  static FakeDns*& Current() {
    static FakeDns* current = nullptr;
    return current;
  }
  static int64_t NextStart() {
    static std::atomic<int64_t> start{1000000};
    return start.fetch_add(1000000);
  }
  static int64_t Now() { return Current()->now.load(); }
  static bool Resolve(const std::string& host, std::vector<uint32_t>* ips) {
    FakeDns* dns = Current();
    bool slow;
    {
      MutexLock lock(&dns->mutex_);
      ++dns->lookups_[host];
      slow = host == dns->slow_host_;
    }
    if (slow) dns->release_slow.Wait();
    bool found = false;
    {
      MutexLock lock(&dns->mutex_);
      auto it = dns->answers_.find(host);
      if (it != dns->answers_.end()) {
        ips->insert(ips->end(), it->second.begin(), it->second.end());
        found = true;
      }
    }
    if (slow) dns->slow_returned.Increment();
    return found;
  }

  Mutex mutex_;
  std::map<std::string, std::vector<uint32_t>> answers_ GUARDED_BY(mutex_);
  std::map<std::string, int> lookups_ GUARDED_BY(mutex_);
  std::string slow_host_ GUARDED_BY(mutex_);
};

}  // namespace testing
}  // namespace rux
}  // namespace tarvel

#endif  // TESTS_SDK_RUX_UTILS_FAKE_DNS_H_
