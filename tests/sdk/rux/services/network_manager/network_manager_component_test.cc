#include "sdk/rux/services/network_manager/network_manager_component.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/tarvel/base/logging.h"
#include "sdk/rux/framework/speech_rux_impl.h"
#include "tests/sdk/rux/utils/fake_dns.h"
#include "tests/support/log_capture.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace rux {
namespace {

using tarvel::testing::RecordTexts;
using tarvel::testing::StderrCapture;
using testing::FakeDns;
using testing::Ip;

// Ends with a space, so that tag and message joined give the whole text of a record.
const char kTag[] = "[rux.NetworkComp] ";

// Compares whole records, not parts of them. A record with further text after the message does not
// count, which lets the tests ask for exactly one.
int CountRecords(const std::vector<std::string>& records, const std::string& text) {
  return static_cast<int>(std::count(records.begin(), records.end(), kTag + text));
}

// A component of an SDK object without settings, so its maps start empty;
// names without an override resolve through the fake resolver.
class NetworkManagerComponentTest : public ::testing::Test {
 protected:
  // The members are built in declaration order: the fake resolver is in place first, then the
  // owner exists before its address is passed to Acquire. The destructor body runs before the
  // members go, so the component is released while its owner is still alive.
  NetworkManagerComponentTest() : component_(NetworkManagerComponent::Acquire(&owner_)) {}
  ~NetworkManagerComponentTest() override { NetworkManagerComponent::Release(component_); }

  // Applies the text and returns the records it wrote.
  std::vector<std::string> Apply(const std::string& text, bool proxy) {
    // The capture is open only during this one call; records written by later look-ups do not mix
    // with those of the parser.
    StderrCapture capture;
    component_->SetHostIpMap(text, proxy);
    return RecordTexts(capture.Lines());
  }

  FakeDns dns_;
  SpeechRuxImpl owner_;
  NetworkManagerComponent* component_;
};

// An empty error leaves the log unchecked; it does not claim that nothing was written. The row
// with "bad:1:2:3:4" in the middle looks only at its good neighbour, and the row after it checks
// the record for the bad entry.
struct OverrideCase {
  const char* text;
  const char* host;
  const char* ip;     // what GetIp answers afterwards
  const char* port;   // what GetPort answers afterwards
  const char* error;  // an ERROR record the text must write, or ""
};

// Entries are separated by ';' and their pieces by ':', and empty pieces are dropped. So
// "hostA::8080" has two pieces and 8080 is taken for the address, and "hostA:[::1]" has three,
// with "1]" as the port. An entry with too many pieces, or with none as in ":::", is a format
// error.
TEST_F(NetworkManagerComponentTest, ParsesOverrideText) {
  const OverrideCase cases[] = {
      {"hostA:10.0.0.2,10.0.0.1:8080", "hostA", "10.0.0.1", "8080", ""},
      {"hostA:10.0.0.9,10.0.0.10", "hostA", "10.0.0.10", "", ""},
      {"hostA:1.1.1.1;hostA:2.2.2.2", "hostA", "2.2.2.2", "", ""},
      {";;hostB:2.2.2.2;;bad:1:2:3:4;hostA:1.1.1.1;", "hostA", "1.1.1.1", "", ""},
      {"hostB:2.2.2.2;bad:1:2:3:4;hostA:1.1.1.1", "hostB", "2.2.2.2", "", "Error host ip format!"},
      {"hostA:1:2:3:4", "hostA", "", "", "Error host ip format!"},
      {":::", "hostA", "", "", "Error host ip format!"},
      {"hostA:,,:8080", "hostA", "", "8080", "Error ip format!"},
      {"hostA:1.1.1.1:65535", "hostA", "1.1.1.1", "65535", ""},
      {"hostA:1.1.1.1:00080", "hostA", "1.1.1.1", "00080", ""},
      // Leading zeros do not count against the port's five digits.
      {"h:1.2.3.4:025580", "h", "1.2.3.4", "025580", ""},
      {"hostA:1.1.1.1:000000065535", "hostA", "1.1.1.1", "000000065535", ""},
      {"hostA:1.1.1.1:0065536", "hostA", "", "", "Error port format! port:0065536 for host:hostA"},
      {"hostA:1.1.1.1:000", "hostA", "", "", "Error port format! port:000 for host:hostA"},
      {"hostA:1.1.1.1:0999999", "hostA", "", "", "Error port format! port:0999999 for host:hostA"},
      // Ports and addresses that a connection URL would misread.
      {"hostA:1.1.1.1:80a", "hostA", "", "", "Error port format! port:80a for host:hostA"},
      {"hostA:1.1.1.1:x", "hostA", "", "", "Error port format! port:x for host:hostA"},
      {"hostA:1.1.1.1:0", "hostA", "", "", "Error port format! port:0 for host:hostA"},
      {"hostA:1.1.1.1:65536", "hostA", "", "", "Error port format! port:65536 for host:hostA"},
      {"hostA:1.1.1.1:-80", "hostA", "", "", "Error port format! port:-80 for host:hostA"},
      {"hostA::8080", "hostA", "", "", "Error ip format! ip:8080 for host:hostA"},
      {"hostA:1.1.1.256", "hostA", "", "", "Error ip format! ip:1.1.1.256 for host:hostA"},
      {"hostA:1.2.3", "hostA", "", "", "Error ip format! ip:1.2.3 for host:hostA"},
      {"hostA:1.2.3.4.5", "hostA", "", "", "Error ip format! ip:1.2.3.4.5 for host:hostA"},
      // The resolver would read these parts as octal.
      {"hostA:010.0.0.1", "hostA", "", "", "Error ip format! ip:010.0.0.1 for host:hostA"},
      {"hostA:10.0.0.01", "hostA", "", "", "Error ip format! ip:10.0.0.01 for host:hostA"},
      {"hostA:0.10.100.0", "hostA", "0.10.100.0", "", ""},
      {"hostA:10.0.0.1,bogus:80", "hostA", "", "", "Error ip format! ip:bogus for host:hostA"},
      {"hostA:[::1]", "hostA", "", "", "Error port format! port:1] for host:hostA"},
  };
  // Each row has an owner and a component of its own, so an entry stored by one row can't answer
  // for the next. The resolver has no answers here, so an empty address means that nothing was
  // stored.
  for (const OverrideCase& c : cases) {
    SpeechRuxImpl owner;
    NetworkManagerComponent* component = NetworkManagerComponent::Acquire(&owner);
    StderrCapture capture;
    component->SetHostIpMap(c.text, false);
    // Read before the getters run, because a look-up that finds nothing writes records of its own.
    const std::vector<std::string> records = RecordTexts(capture.Lines());
    EXPECT_EQ(component->GetIp(c.host), c.ip) << c.text;
    EXPECT_EQ(component->GetPort(c.host), c.port) << c.text;
    // Exactly one record is asked for, so an entry reported twice would fail as well.
    if (*c.error != '\0') {
      EXPECT_EQ(CountRecords(records, c.error), 1) << c.text;
    }
    NetworkManagerComponent::Release(component);
  }
}

// The entries are sorted and duplicates removed before they are applied. Two equal entries
// therefore write one record each for the address and the default map.
TEST_F(NetworkManagerComponentTest, AppliesEntriesOnceInSortedOrder) {
  std::vector<std::string> records = Apply("hostA:1.1.1.1;hostA:1.1.1.1", false);
  EXPECT_EQ(CountRecords(records, "Set ip:1.1.1.1 for host:hostA proxy:0"), 1);
  EXPECT_EQ(CountRecords(records, "Set default_host_ip_map_ :hostA"), 1);

  // "hostA" sorts before "hostA:3.3.3.3": the erase comes first.
  Apply("hostA:3.3.3.3;hostA", false);
  // Applied as written, the bare "hostA" would come last and leave no address.
  EXPECT_EQ(component_->GetIp("hostA"), "3.3.3.3");
}

// The port must not stay behind to join whatever address a later lookup of
// the host finds.
TEST_F(NetworkManagerComponentTest, HostAloneErasesItsAddressAndItsPort) {
  dns_.Answer("hostA", {Ip("7.7.7.7")});
  Apply("hostA:1.1.1.1:8080", true);
  std::vector<std::string> records = Apply("hostA", true);
  EXPECT_EQ(CountRecords(records, "Set ip: for host:hostA proxy:1"), 1);
  std::string port = "x";
  EXPECT_EQ(component_->GetIp("hostA", &port), "7.7.7.7");
  EXPECT_EQ(port, "");
  EXPECT_EQ(component_->GetPort("hostA"), "");
}

// An override the host gives for a host of the settings is not used, and
// neither is its port: the settings' address keeps its own port, also once
// the host takes its override back.
TEST_F(NetworkManagerComponentTest, AnOverrideLeavesTheSettingsPairWhole) {
  Apply("svc.test:10.0.0.1:8080", false);
  Apply("svc.test:10.0.0.5:9090", true);
  std::string port;
  EXPECT_EQ(component_->GetIp("svc.test", &port), "10.0.0.1");
  EXPECT_EQ(port, "8080");
  Apply("svc.test", true);
  port.clear();
  EXPECT_EQ(component_->GetIp("svc.test", &port), "10.0.0.1");
  EXPECT_EQ(port, "8080");
  EXPECT_EQ(component_->GetPort("svc.test"), "8080");

  // Without the settings' address the override's own pair applies.
  Apply("svc.test:10.0.0.5:9090", true);
  component_->SetIp("svc.test", "", false);
  EXPECT_EQ(component_->GetIp("svc.test", &port), "10.0.0.5");
  EXPECT_EQ(port, "9090");
}

// The host sets an override while a session's lookup of the same host is
// under way: the lookup answers the override's address with its port, not
// the resolved address with the override's port.
TEST_F(NetworkManagerComponentTest, AnOverrideSetDuringALookupWinsWithItsPort) {
  dns_.SetSlowHost("slow.test");
  dns_.Answer("slow.test", {Ip("7.7.7.7")});
  std::string ip, port;
  std::thread session([&] { ip = component_->GetIp("slow.test", &port); });
  ASSERT_TRUE(tarvel::testing::Eventually([&] { return dns_.Lookups("slow.test") > 0; }));
  Apply("slow.test:10.0.0.1:8080", true);
  dns_.release_slow.Open();
  session.join();
  EXPECT_EQ(ip + ":" + port, "10.0.0.1:8080");
}

// Sessions take a host's address and port while the host's settings change
// under them: every pair they get must be one that a setting named.
TEST_F(NetworkManagerComponentTest, AddressAndPortAreReadAsOnePair) {
  const int32_t level = min_log_level.exchange(2);  // thousands of records otherwise
  component_->SetHostIpMap("svc.test:10.0.0.1:8080", true);
  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (writing) {
        std::string port;
        const std::string ip = component_->GetIp("svc.test", &port);
        if (!(ip == "10.0.0.1" && port == "8080") && !(ip == "10.0.0.9" && port == "9090")) {
          ++torn;
        }
        ++reads;
        std::this_thread::yield();  // lets the writer in between
      }
    });
  }
  constexpr int kWrites = 4000;
  for (int write = 0; write < kWrites; ++write) {
    component_->SetHostIpMap(write % 2 == 0 ? "svc.test:10.0.0.9:9090" : "svc.test:10.0.0.1:8080",
                             true);
    std::this_thread::yield();
  }
  writing = false;
  for (std::thread& reader : readers) reader.join();
  min_log_level = level;
  EXPECT_EQ(torn, 0) << "of " << reads << " reads during " << kWrites << " writes";
}

// Takes the sources away one at a time. The address set with false answers first, then the one set
// with true, and the resolver is asked only when both are gone.
TEST_F(NetworkManagerComponentTest, DefaultsWinOverOverridesOverResolvedAddresses) {
  dns_.Answer("hostA", {Ip("3.3.3.3"), Ip("3.3.3.1")});
  component_->SetIp("hostA", "1.1.1.1", false);
  component_->SetIp("hostA", "2.2.2.2", true);
  {
    StderrCapture capture;
    EXPECT_EQ(component_->GetIp("hostA"), "1.1.1.1");
    EXPECT_EQ(CountRecords(RecordTexts(capture.Lines()),
                           "USE_DEFAULT_HOST_IP,return default ip:1.1.1.1 for host:hostA"),
              1);
  }
  component_->SetIp("hostA", "", false);
  EXPECT_EQ(component_->GetIp("hostA"), "2.2.2.2");
  component_->SetIp("hostA", "", true);
  // Two answers have been given so far, both without a look-up.
  EXPECT_EQ(dns_.Lookups("hostA"), 0);
  EXPECT_EQ(component_->GetIp("hostA"), "3.3.3.3");  // the first address resolved

  // The resolved address stays for the component's life, past the cache's
  // expiry and whatever the resolver answers later.
  dns_.now += 3600;
  dns_.Answer("hostA", {Ip("4.4.4.4")});
  {
    StderrCapture capture;
    EXPECT_EQ(component_->GetIp("hostA"), "3.3.3.3");
    EXPECT_EQ(
        CountRecords(RecordTexts(capture.Lines()), "return resolved ip:3.3.3.3 for host:hostA"), 1);
  }
  EXPECT_EQ(dns_.Lookups("hostA"), 1);
}

// A failed look-up writes two records, one for the resolving and one for the missing answer. It is
// not remembered as a host with an empty address, so the map stays empty.
TEST_F(NetworkManagerComponentTest, UnresolvableHostGivesEmptyText) {
  StderrCapture capture;
  EXPECT_EQ(component_->GetIp("nowhere.test"), "");
  const std::vector<std::string> records = RecordTexts(capture.Lines());
  EXPECT_EQ(CountRecords(records, "Failed to get ip address for host:nowhere.test"), 1);
  EXPECT_EQ(CountRecords(records, "could not find a proper ip for host:nowhere.test"), 1);
  EXPECT_TRUE(component_->GetHostIpMap().empty());
}

// Ports 81 and 82 do not appear in the map, and neither does the host set with the proxy flag.
TEST_F(NetworkManagerComponentTest, HostIpMapShowsDefaultsAndResolvedOnly) {
  dns_.Answer("resolved", {Ip("5.5.5.5")});
  dns_.Answer("both", {Ip("6.6.6.6")});
  Apply("fixed:1.1.1.1:81;both:2.2.2.2", false);
  Apply("proxied:3.3.3.3:82", true);
  EXPECT_EQ(component_->GetIp("resolved"), "5.5.5.5");
  // Resolve "both" while it has no default, then give it one again.
  component_->SetIp("both", "", false);
  // The default has to be gone for this call, as GetIp would otherwise answer from it and never
  // resolve the name.
  EXPECT_EQ(component_->GetIp("both"), "6.6.6.6");
  component_->SetIp("both", "2.2.2.2", false);

  const NetworkManagerComponent::HostMap expected = {
      {"both", "6.6.6.6"}, {"fixed", "1.1.1.1"}, {"resolved", "5.5.5.5"}};
  EXPECT_EQ(component_->GetHostIpMap(), expected);
}

TEST_F(NetworkManagerComponentTest, BindFallsBackToTheStarEntries) {
  // Start values that are not empty show that GetBind writes both outputs even when no entry
  // exists.
  std::string interface_name = "x";
  std::string ip = "x";
  component_->GetBind("hostA", &interface_name, &ip);
  EXPECT_EQ(interface_name, "");
  EXPECT_EQ(ip, "");

  // An empty host name stands for the "*" entry.
  component_->SetBindInterface("eth0", "");
  component_->SetBindIp("192.168.1.2", "");
  component_->SetBindInterface("wlan0", "hostA");
  component_->SetBindIp("", "hostB");  // an empty entry hides the "*" one

  struct BindCase {
    const char* host;
    const char* interface_name;
    const char* ip;
  };
  // Interface and address fall back separately: hostA has its own interface but takes the "*"
  // address. An entry that is present but empty counts as found, so hostB gets no address.
  const BindCase cases[] = {
      {"hostA", "wlan0", "192.168.1.2"},
      {"hostB", "eth0", ""},
      {"other", "eth0", "192.168.1.2"},
      {"", "eth0", "192.168.1.2"},
  };
  for (const BindCase& c : cases) {
    component_->GetBind(c.host, &interface_name, &ip);
    EXPECT_EQ(interface_name, c.interface_name) << c.host;
    EXPECT_EQ(ip, c.ip) << c.host;
  }
}

// Acquisitions are counted per owner. The second one returns the same pointer, and its Release
// here leaves the fixture's own hold for the destructor.
TEST_F(NetworkManagerComponentTest, OneComponentPerSdkObjectWhileUsed) {
  EXPECT_EQ(NetworkManagerComponent::Acquire(&owner_), component_);
  NetworkManagerComponent::Release(component_);

  SpeechRuxImpl other_owner;
  NetworkManagerComponent* other = NetworkManagerComponent::Acquire(&other_owner);
  ASSERT_NE(other, component_);
  other->SetBindInterface("eth1", "");
  component_->SetBindInterface("eth0", "");
  NetworkManagerComponent::Release(other);

  // The other object's last release left this component as it was, and a
  // new acquisition of the other object starts afresh.
  std::string interface_name;
  std::string ip;
  component_->GetBind("", &interface_name, &ip);
  EXPECT_EQ(interface_name, "eth0");
  // Only the owner is the same as before; the "eth1" entry went with the last release, so the
  // interface is empty.
  other = NetworkManagerComponent::Acquire(&other_owner);
  other->GetBind("", &interface_name, &ip);
  EXPECT_EQ(interface_name, "");
  NetworkManagerComponent::Release(other);
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
