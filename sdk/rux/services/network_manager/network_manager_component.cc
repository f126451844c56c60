/*
 * Decides which address, port and bind settings an SDK object uses for each host, from text maps
 * kept behind one reader-writer lock. A registry with its own mutex hands out one counted
 * component per owner, and construction loads the configured host map as defaults. Setters funnel
 * address and port changes into a single locked write, and lookups choose address and port under
 * one lock so that the two match. A DNS lookup runs between locks, so its result is checked
 * against the settings again before it is returned.
 */
#include "sdk/rux/services/network_manager/network_manager_component.h"

#include <set>
#include <utility>
#include <vector>

#include "common/tarvel/base/host_ip.h"
#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/string_split.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/info_set.h"
#include "sdk/rux/framework/speech_rux_impl.h"
#include "sdk/rux/services/network_manager/host_ip_map_text.h"

namespace tarvel {
namespace rux {

namespace {

#define NETLOG(severity) LOG(severity) << "[rux.NetworkComp] "

// Which SDK object holds which component, and how many uses it has.
struct AcquisitionRegistry {
  Mutex mutex;
  // The int counts uses not yet released: it is 1 on creation, and the entry is erased when it
  // falls to 0.
  std::map<SpeechRuxImpl*, std::pair<NetworkManagerComponent*, int>> entries GUARDED_BY(mutex);
};

// A function-local static is built on the first call, and the language makes that construction
// thread-safe.
AcquisitionRegistry& Registry() {
  static AcquisitionRegistry registry;
  return registry;
}

// A missing owner, missing settings, an absent key and a value that is not a string all give empty
// text, which the constructor takes as "nothing configured".
std::string ReadHostIpMapSetting(SpeechRuxImpl* owner) {
  if (owner == nullptr) return std::string();
  const InfoSet* settings = owner->GetInfoSet();
  if (settings == nullptr) return std::string();
  Value value;
  if (!settings->Get(TARVEL_RUX_HOST_IP_MAP, &value) || value.GetType() != Value::kString) {
    return std::string();
  }
  return value.AsString();
}

// The entry of `host`, else that of "*", else empty.
std::string BindEntry(const NetworkManagerComponent::HostMap& map, const std::string& host) {
  auto it = map.find(host);
  // Falls back only when the host has no entry at all; an entry that holds an empty text still
  // hides the one of "*".
  if (it == map.end()) it = map.find("*");
  return it == map.end() ? std::string() : it->second;
}

// The host's non-empty entry, or null.
const std::string* NonEmpty(const NetworkManagerComponent::HostMap& map, const std::string& host) {
  auto it = map.find(host);
  // The pointer leads into the map, so it may be used only while the lock that guards the map is
  // held.
  return it == map.end() || it->second.empty() ? nullptr : &it->second;
}

// An empty value takes the host out of the map.
void SetOrErase(NetworkManagerComponent::HostMap* map, const std::string& host,
                const std::string& value) {
  if (value.empty()) {
    map->erase(host);
  } else {
    (*map)[host] = value;
  }
}

}  // namespace

// The component is built under the registry mutex, so two threads acquiring for the same owner
// cannot create two. Each call adds a use: after two calls, the first Release leaves the component
// alive and the second deletes it.
NetworkManagerComponent* NetworkManagerComponent::Acquire(SpeechRuxImpl* owner) {
  AcquisitionRegistry& registry = Registry();
  MutexLock lock(&registry.mutex);
  auto it = registry.entries.find(owner);
  if (it != registry.entries.end()) {
    ++it->second.second;
    return it->second.first;
  }
  NetworkManagerComponent* component = new NetworkManagerComponent(owner);
  registry.entries[owner] = std::make_pair(component, 1);
  return component;
}

// The caller must still hold its use, because the owner is read through the pointer to find the
// entry.
void NetworkManagerComponent::Release(NetworkManagerComponent* component) {
  if (component == nullptr) return;
  AcquisitionRegistry& registry = Registry();
  NetworkManagerComponent* unused = nullptr;
  {
    MutexLock lock(&registry.mutex);
    auto it = registry.entries.find(component->owner_);
    if (it == registry.entries.end() || it->second.first != component) {
      NETLOG(ERROR) << "Releasing a component that was not acquired";
      return;
    }
    if (--it->second.second <= 0) {
      unused = it->second.first;
      registry.entries.erase(it);
    }
  }
  // Deleted after the registry mutex is let go. The entry is already gone, so an Acquire in the
  // meantime builds a new component instead of returning this one.
  delete unused;
}

NetworkManagerComponent::NetworkManagerComponent(SpeechRuxImpl* owner) : owner_(owner) {
  const std::string text = ReadHostIpMapSetting(owner);
  NETLOG(INFO) << "Initializing.. config:" << text;
  if (!text.empty()) {
    NETLOG(ERROR) << "USE_DEFAULT_HOST_IP set host ip is :" << text;
    // Not as proxy, so these entries land in the default map, which GetIp consults before the
    // overrides.
    SetHostIpMap(text, false);
  } else {
    NETLOG(INFO) << "NetworkManagerComponent asr host ip is null:" << text;
  }
}

NetworkManagerComponent::~NetworkManagerComponent() = default;

std::string NetworkManagerComponent::GetIp(const std::string& host, std::string* port) {
  {
    ReaderMutexLock lock(&lock_);
    const std::string* ip = nullptr;
    if ((ip = NonEmpty(default_host_ip_map_, host)) != nullptr) {
      NETLOG(ERROR) << "USE_DEFAULT_HOST_IP,return default ip:" << *ip << " for host:" << host;
    } else if ((ip = NonEmpty(proxy_map_, host)) != nullptr) {
      NETLOG(INFO) << "return proxy ip:" << *ip << " for host:" << host;
    } else if ((ip = NonEmpty(resolved_map_, host)) != nullptr) {
      NETLOG(INFO) << "return resolved ip:" << *ip << " for host:" << host;
    }
    if (ip != nullptr) {
      if (port != nullptr) *port = PortLocked(host);
      // Copies the text while the lock is still held; the pointer would not be reliable after
      // that.
      return *ip;
    }
  }
  // No lock is held while the lookup may wait.
  std::vector<uint32_t> ips;
  if (dns_client_.GetIp(host, &ips) && !ips.empty()) {
    std::string ip = IpToString(ips.front());
    {
      WriterMutexLock lock(&lock_);
      // Stored even if a setting wins below, so that this address answers once the setting is
      // erased. Later calls then find it without a new lookup.
      resolved_map_[host] = ip;
      // A setting made for the host during the lookup wins, as it would
      // have before it, and comes with its own port.
      if (const std::string* set = NonEmpty(default_host_ip_map_, host)) {
        ip = *set;
      } else if (const std::string* set = NonEmpty(proxy_map_, host)) {
        ip = *set;
      }
      if (port != nullptr) *port = PortLocked(host);
    }
    NETLOG(INFO) << "resolve host:" << host << " ip:" << ip;
    return ip;
  }
  NETLOG(ERROR) << "Failed to get ip address for host:" << host;
  NETLOG(WARNING) << "could not find a proper ip for host:" << host;
  // A failed lookup still reports a port; GetPort takes the lock itself, which works because none
  // is held here.
  if (port != nullptr) *port = GetPort(host);
  return std::string();
}

std::string NetworkManagerComponent::GetPort(const std::string& host) {
  ReaderMutexLock lock(&lock_);
  return PortLocked(host);
}

// The map that supplies the address also decides the port. If a host has a default address without
// a port and an override with port 8080, the answer is empty, not 8080, since GetIp returns the
// default address.
std::string NetworkManagerComponent::PortLocked(const std::string& host) {
  const std::string* port = nullptr;
  if (NonEmpty(default_host_ip_map_, host) != nullptr) {
    port = NonEmpty(port_map_, host);
  } else if (NonEmpty(proxy_map_, host) != nullptr) {
    port = NonEmpty(proxy_port_map_, host);
  } else if ((port = NonEmpty(port_map_, host)) == nullptr) {
    port = NonEmpty(proxy_port_map_, host);
  }
  if (port == nullptr) return std::string();
  NETLOG(INFO) << "return default port:" << *port << " for host:" << host;
  return *port;
}

// Interface and address fall back separately: a host with only its own interface entry gets that
// interface together with the source address of "*".
void NetworkManagerComponent::GetBind(const std::string& host, std::string* interface_name,
                                      std::string* ip) {
  const std::string key = host.empty() ? "*" : host;
  ReaderMutexLock lock(&lock_);
  *interface_name = BindEntry(bind_interface_map_, key);
  *ip = BindEntry(bind_ip_map_, key);
  NETLOG(INFO) << "Get bind if:" << *interface_name << " ip:" << *ip << " for host:" << key;
}

NetworkManagerComponent::HostMap NetworkManagerComponent::GetHostIpMap() {
  ReaderMutexLock lock(&lock_);
  HostMap map;
  for (const auto& entry : default_host_ip_map_) {
    if (entry.second.empty()) continue;
    NETLOG(INFO) << "GetHostIpMap  host1:" << entry.first;
    map[entry.first] = entry.second;
  }
  // Overwrites defaults of the same host, while GetIp prefers the default. Overrides from the
  // proxy map are not part of the result.
  for (const auto& entry : resolved_map_) {
    if (!entry.second.empty()) map[entry.first] = entry.second;
  }
  return map;
}

// A null port leaves the stored port untouched, even when an empty address erases the entry.
void NetworkManagerComponent::SetIp(const std::string& host, const std::string& ip, bool proxy) {
  SetHostEntry(host, &ip, nullptr, proxy);
}

void NetworkManagerComponent::SetPort(const std::string& host, const std::string& port) {
  SetHostEntry(host, nullptr, &port, false);
}

// A null pointer means "leave as it is", an empty text means "erase".
void NetworkManagerComponent::SetHostEntry(const std::string& host, const std::string* ip,
                                           const std::string* port, bool proxy) {
  if (ip != nullptr) {
    NETLOG(INFO) << "Set ip:" << *ip << " for host:" << host << " proxy:" << (proxy ? 1 : 0);
    if (!proxy && !ip->empty()) NETLOG(INFO) << "Set default_host_ip_map_ :" << host;
  }
  if (port != nullptr) NETLOG(INFO) << "Set port:" << *port << " for host:" << host;
  WriterMutexLock lock(&lock_);
  if (ip != nullptr) SetOrErase(proxy ? &proxy_map_ : &default_host_ip_map_, host, *ip);
  if (port != nullptr) SetOrErase(proxy ? &proxy_port_map_ : &port_map_, host, *port);
}

// The set drops repeated entries and sorts the rest, so for two entries of one host the later in
// byte order overwrites what it gives. Each entry takes the lock on its own, so a reader may see
// the text partly applied.
void NetworkManagerComponent::SetHostIpMap(const std::string& text, bool proxy) {
  std::set<std::string> entries;
  SplitStringToSet(text, ";", &entries);
  for (const std::string& entry : entries) ApplyHostIpEntry(entry, proxy);
}

void NetworkManagerComponent::ApplyHostIpEntry(const std::string& entry, bool proxy) {
  std::vector<std::string> fields;
  SplitStringToVector(entry, ":", &fields);
  if (fields.empty() || fields.size() > 3) {
    NETLOG(ERROR) << "Error host ip format!";
    return;
  }
  const std::string& host = fields[0];
  if (fields.size() == 1) {
    // The host's address and port go together: a port left behind would
    // stick to whatever address a later lookup finds.
    const std::string none;
    SetHostEntry(host, &none, &none, proxy);
    return;
  }
  // Addresses and ports end up in connection URLs, so only well-formed ones
  // are taken.
  if (fields.size() == 3 && !IsPortText(fields[2])) {
    NETLOG(ERROR) << "Error port format! port:" << fields[2] << " for host:" << host;
    return;
  }
  std::set<std::string> ips;
  SplitStringToSet(fields[1], ",", &ips);
  for (const std::string& ip : ips) {
    // One malformed address rejects the whole entry, including its port and the addresses that are
    // well formed.
    if (!IsDottedIpv4(ip)) {
      NETLOG(ERROR) << "Error ip format! ip:" << ip << " for host:" << host;
      return;
    }
  }
  // No return here: an entry with a valid port but no address still sets the port alone.
  if (ips.empty()) NETLOG(ERROR) << "Error ip format!";
  // The address that sorts lowest as text, not the first written, and the
  // port with it.
  const std::string* ip = ips.empty() ? nullptr : &*ips.begin();
  const std::string* port = fields.size() == 3 ? &fields[2] : nullptr;
  if (ip != nullptr || port != nullptr) SetHostEntry(host, ip, port, proxy);
}

void NetworkManagerComponent::SetBindInterface(const std::string& interface_name,
                                               const std::string& host) {
  const std::string key = host.empty() ? "*" : host;
  NETLOG(INFO) << "Set bind if:" << interface_name << " to host:" << key;
  WriterMutexLock lock(&lock_);
  // Unlike SetOrErase this keeps an empty name, which stops the host from falling back to the
  // interface of "*".
  bind_interface_map_[key] = interface_name;
}

void NetworkManagerComponent::SetBindIp(const std::string& ip, const std::string& host) {
  const std::string key = host.empty() ? "*" : host;
  NETLOG(INFO) << "Set bind ip:" << ip << " to host:" << key;
  WriterMutexLock lock(&lock_);
  bind_ip_map_[key] = ip;
}

}  // namespace rux
}  // namespace tarvel
