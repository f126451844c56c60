/*
 * Looks up a host's IPv4 addresses with the blocking gethostbyname_r and logs the outcome.
 * GetHostIp goes through GetHostIpWith, which takes the lookup as a function pointer, so another
 * resolver can be passed in; GetHostIpDebug calls ResolveIpv4 directly. Both collect into a local
 * vector first, so the caller's list is touched only after the lookup has succeeded.
 */
#include "common/tarvel/base/host_ip.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/tarvel/base/logging.h"

namespace tarvel {

namespace host_ip_internal {

int ResolveIpv4(const std::string& host, std::vector<uint32_t>* ips) {
  std::vector<char> buffer(1024);
  while (true) {
    struct hostent entry;
    struct hostent* result = nullptr;
    int error = 0;
    int status =
        ::gethostbyname_r(host.c_str(), &entry, buffer.data(), buffer.size(), &result, &error);
    // ERANGE means the scratch buffer was too small for the answer. It doubles from 1024 bytes up
    // to 1 MiB, and ERANGE at that size counts as a failed lookup.
    if (status == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A failure can arrive without a resolver code, and returning 0 would then read as success, so
    // HOST_NOT_FOUND takes its place.
    if (status != 0 || result == nullptr) return error != 0 ? error : HOST_NOT_FOUND;
    if (result->h_addrtype == AF_INET && result->h_length == sizeof(uint32_t)) {
      for (char** address = result->h_addr_list; *address != nullptr; ++address) {
        uint32_t ip;
        // The bytes are copied unchanged, which keeps the address in network order, and memcpy
        // needs no alignment of the source.
        std::memcpy(&ip, *address, sizeof(ip));
        ips->push_back(ip);
      }
    }
    return 0;
  }
}

bool GetHostIpWith(Ipv4Resolver resolve, const std::string& host, std::vector<uint32_t>* ips) {
  LOG(ERROR) << "gethostbyname begin:  " << host;
  std::vector<uint32_t> resolved;
  int error = resolve(host, &resolved);
  if (error != 0) {
    LOG(ERROR) << "gethostbyname error:  " << error;
    switch (error) {
      case HOST_NOT_FOUND:
        std::fputs("The host was not found.\n", stderr);
        break;
      case TRY_AGAIN:
        std::fputs("The name server is temporarily unavailable.", stderr);
        break;
      case NO_RECOVERY:
        std::fputs("A non-recoverable name server error occurred.\n", stderr);
        break;
      case NO_DATA:
        std::fputs("The name is valid but it has no address.\n", stderr);
        break;
      default:
        break;
    }
    std::fflush(stderr);
    return false;
  }
  for (uint32_t ip : resolved) {
    LOG(ERROR) << "address: " << IpToString(ip);
    ips->push_back(ip);
  }
  return true;
}

}  // namespace host_ip_internal

std::string IpToString(uint32_t ip) {
  struct in_addr address;
  address.s_addr = ip;
  char text[INET_ADDRSTRLEN];
  if (::inet_ntop(AF_INET, &address, text, sizeof(text)) == nullptr) return std::string();
  return text;
}

bool GetHostIp(const std::string& host, std::vector<uint32_t>* ips) {
  return host_ip_internal::GetHostIpWith(host_ip_internal::ResolveIpv4, host, ips);
}

bool GetHostIpDebug(const std::string& host, std::vector<std::string>* ips) {
  LOG(ERROR) << "gethostbyname begin222:  " << host;
  std::vector<uint32_t> resolved;
  int error = host_ip_internal::ResolveIpv4(host, &resolved);
  if (error != 0) {
    LOG(ERROR) << "gethostbyname error222:  " << error;
    return false;
  }
  for (uint32_t ip : resolved) {
    LOG(ERROR) << "address222: " << IpToString(ip);
    ips->push_back(std::string(reinterpret_cast<const char*>(&ip), sizeof(ip)));
  }
  return true;
}

}  // namespace tarvel
