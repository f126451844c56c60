#ifndef COMMON_TARVEL_BASE_HOST_IP_H_
#define COMMON_TARVEL_BASE_HOST_IP_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tarvel {

// Dotted decimal text of an IPv4 address in network byte order.
std::string IpToString(uint32_t ip);

// Resolves a host name (or dotted address) to its IPv4 addresses, in network
// byte order and the resolver's order, appended to `ips`. Blocks for the
// whole lookup; safe to call from several threads at once. False, with
// nothing appended, when the name does not resolve.
bool GetHostIp(const std::string& host, std::vector<uint32_t>* ips);
// A diagnostic form that appends each address as its four raw bytes.
bool GetHostIpDebug(const std::string& host, std::vector<std::string>* ips);

namespace host_ip_internal {

// Fills `ips` and returns 0, or returns the resolver's error (h_errno).
using Ipv4Resolver = int (*)(const std::string& host, std::vector<uint32_t>* ips);
int ResolveIpv4(const std::string& host, std::vector<uint32_t>* ips);
bool GetHostIpWith(Ipv4Resolver resolve, const std::string& host, std::vector<uint32_t>* ips);

}  // namespace host_ip_internal

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_HOST_IP_H_
