#ifndef BENCH_LOOPBACK_TCP_H_
#define BENCH_LOOPBACK_TCP_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvel {
namespace bench {

// A blocking TCP socket connected to `port` on 127.0.0.1 with Nagle's
// algorithm off, as the WebSocket client has it; -1 on failure.
inline int ConnectLoopbackTcp(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace bench
}  // namespace tarvel

#endif  // BENCH_LOOPBACK_TCP_H_
