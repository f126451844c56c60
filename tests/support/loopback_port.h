#ifndef TESTS_SUPPORT_LOOPBACK_PORT_H_
#define TESTS_SUPPORT_LOOPBACK_PORT_H_

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvel {
namespace testing {

// A loopback port that nothing listens on: bound once, then let go.
inline int ClosedLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_LOOPBACK_PORT_H_
