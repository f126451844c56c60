#ifndef SDK_RUX_SERVICES_NETWORK_MANAGER_NETWORK_MANAGER_COMPONENT_H_
#define SDK_RUX_SERVICES_NETWORK_MANAGER_NETWORK_MANAGER_COMPONENT_H_

#include <map>
#include <string>

#include "common/tarvel/base/mutex.h"
#include "sdk/rux/utils/dns_client.h"

namespace tarvel {
namespace rux {

class SpeechRuxImpl;

// How the online services of one SDK object find their servers: the address
// to connect to for a host name (configured defaults first, then the host's
// overrides, then addresses resolved earlier, then a timed lookup), a port
// per host, and the outgoing interface and source address per host ("*" for
// every host without its own). One instance per SDK object, shared through a
// use count; safe to call from any thread.
class NetworkManagerComponent {
 public:
  using HostMap = std::map<std::string, std::string>;

  // The SDK object's component, created on its first acquisition.
  static NetworkManagerComponent* Acquire(SpeechRuxImpl* owner);
  // Drops one use of the component; the last one deletes it.
  static void Release(NetworkManagerComponent* component);

  virtual ~NetworkManagerComponent();
  NetworkManagerComponent(const NetworkManagerComponent&) = delete;
  NetworkManagerComponent& operator=(const NetworkManagerComponent&) = delete;

  // The IP text to connect to for `host`; empty when there is none, and then
  // no connection may be attempted. May wait up to the lookup time-out.
  // When `port` is given it receives the host's port text (empty when there
  // is none), read together with the address, so that the two always come
  // from the same settings: callers that connect take both this way.
  std::string GetIp(const std::string& host, std::string* port = nullptr) EXCLUDES(lock_);
  // The port text configured for `host`; empty when there is none.
  std::string GetPort(const std::string& host) EXCLUDES(lock_);
  // The interface name and source IP to bind for `host` (empty means "*"):
  // the host's own entries, else those of "*", else empty texts.
  void GetBind(const std::string& host, std::string* interface_name, std::string* ip)
      EXCLUDES(lock_);
  // The configured defaults and the resolved addresses (these win) by host.
  HostMap GetHostIpMap() EXCLUDES(lock_);

  // Sets the host's entry of the override map (proxy) or of the default map;
  // an empty IP erases it.
  void SetIp(const std::string& host, const std::string& ip, bool proxy) EXCLUDES(lock_);
  // Sets the host's port; an empty port erases it.
  void SetPort(const std::string& host, const std::string& port) EXCLUDES(lock_);
  // Applies a host-to-address text "host:ip[,ip...][:port];..." entry by
  // entry, in byte order of the entries; malformed entries are logged and
  // skipped.
  void SetHostIpMap(const std::string& text, bool proxy);
  // An empty host means "*". An empty value is stored as it is.
  void SetBindInterface(const std::string& interface_name, const std::string& host) EXCLUDES(lock_);
  void SetBindIp(const std::string& ip, const std::string& host) EXCLUDES(lock_);

  SpeechRuxImpl* owner() const { return owner_; }

 private:
  explicit NetworkManagerComponent(SpeechRuxImpl* owner);

  void ApplyHostIpEntry(const std::string& entry, bool proxy);
  // Sets the host's address (given), its port (given) or both under one
  // lock, so that no reader sees one without the other; empty texts erase.
  void SetHostEntry(const std::string& host, const std::string* ip, const std::string* port,
                    bool proxy) EXCLUDES(lock_);
  // The port that goes with the address GetIp answers (a port given without
  // an address goes with a resolved one), or empty, with its record.
  std::string PortLocked(const std::string& host) REQUIRES_SHARED(lock_);

  DnsClient dns_client_;
  RWLock lock_;
  HostMap default_host_ip_map_ GUARDED_BY(lock_);
  // The ports of the settings' entries and of the host's overrides, each
  // kept with its own kind of address.
  HostMap port_map_ GUARDED_BY(lock_);
  HostMap proxy_port_map_ GUARDED_BY(lock_);
  HostMap resolved_map_ GUARDED_BY(lock_);
  HostMap proxy_map_ GUARDED_BY(lock_);
  HostMap bind_interface_map_ GUARDED_BY(lock_);
  HostMap bind_ip_map_ GUARDED_BY(lock_);
  SpeechRuxImpl* const owner_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_SERVICES_NETWORK_MANAGER_NETWORK_MANAGER_COMPONENT_H_
