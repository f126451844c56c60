#include "sdk/rux/websocket/ws_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/tarvel/base/logging.h"

namespace easywsclient {
namespace detail {

namespace {

constexpr char kTag[] = "[rux.wsclient] ";

// Binds `fd` as the options ask before it connects to an address of `family`.
bool BindSocket(int fd, int family, const std::string& bind_interface, const std::string& bind_ip) {
  if (!bind_ip.empty()) {
    sockaddr_storage source{};
    socklen_t source_size = 0;
    if (family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&source);
      v4->sin_family = AF_INET;
      // An address of the other family does not parse, so an IPv4 `bind_ip` rules out each IPv6
      // candidate and hostname_connect goes on to the next one. The port stays 0 from the zeroed
      // struct, which lets the kernel choose it.
      if (inet_pton(AF_INET, bind_ip.c_str(), &v4->sin_addr) != 1) return false;
      source_size = sizeof(*v4);
    } else if (family == AF_INET6) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&source);
      v6->sin6_family = AF_INET6;
      if (inet_pton(AF_INET6, bind_ip.c_str(), &v6->sin6_addr) != 1) return false;
      source_size = sizeof(*v6);
    } else {
      return false;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), source_size) != 0) {
      LOG(ERROR) << kTag << "bind to " << bind_ip << " failed: " << std::strerror(errno);
      return false;
    }
    return true;
  }
  if (!bind_interface.empty()) {
    if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, bind_interface.c_str(),
                     static_cast<socklen_t>(bind_interface.size())) != 0) {
      LOG(ERROR) << kTag << "bind to interface " << bind_interface
                 << " failed: " << std::strerror(errno);
      return false;
    }
  }
  return true;
}

// Connects a non-blocking socket; true once the connection stands.
bool ConnectBefore(int fd, const sockaddr* address, socklen_t size, const Deadline& deadline) {
  if (::connect(fd, address, size) == 0) return true;
  // An interrupted connect goes on in the background just like one in progress, so both wait for
  // the outcome instead of calling connect again.
  if (errno != EINPROGRESS && errno != EINTR) return false;
  if (!WaitForSocket(fd, POLLOUT, deadline)) return false;
  // Writability only tells that the attempt has ended; SO_ERROR tells whether it succeeded.
  int error = 0;
  socklen_t error_size = sizeof(error);
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_size) != 0) return false;
  if (error != 0) {
    errno = error;
    return false;
  }
  return true;
}

// False with errno EAGAIN once the deadline has passed, and ECANCELED once
// the connect has been aborted.
bool StillPending(const Deadline& deadline) {
  if (deadline.RemainingMs() == 0) {
    errno = EAGAIN;
    return false;
  }
  if (deadline.abort_fd() < 0) return true;
  pollfd entry = {deadline.abort_fd(), POLLIN, 0};
  int ready;
  while ((ready = ::poll(&entry, 1, 0)) < 0 && errno == EINTR) {
  }
  if (ready > 0) {
    errno = ECANCELED;
    return false;
  }
  return true;
}

}  // namespace

int Deadline::RemainingMs() const {
  auto left = end_ - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // Truncating would turn the last 0.4 ms into 0, which WaitForSocket takes as passed; rounded up,
  // it polls for 1 ms more.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

bool IsWouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS;
}

bool WaitForSocket(int fd, short events, const Deadline& deadline) {
  while (true) {
    // Taken anew on each turn, so interrupted polls cannot stretch the wait. A poll that times out
    // returns 0 and also comes back here.
    int left = deadline.RemainingMs();
    if (left == 0) {
      errno = EAGAIN;
      return false;
    }
    pollfd entries[2] = {{fd, events, 0}, {deadline.abort_fd(), POLLIN, 0}};
    const nfds_t count = deadline.abort_fd() < 0 ? 1 : 2;
    int ready = ::poll(entries, count, left);
    // Checked before `fd`, so an abort wins when both are ready at once. Any event counts, a
    // hang-up of the abort descriptor included.
    if (ready > 0 && count == 2 && entries[1].revents != 0) {
      errno = ECANCELED;
      return false;
    }
    if (ready > 0) return true;  // errors and hang-ups show in the next call
    if (ready < 0 && errno != EINTR) return false;
  }
}

int hostname_connect(const std::string& host, int port, const std::string& bind_interface,
                     const std::string& bind_ip, int timeout_seconds, int abort_fd) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  const std::string service = std::to_string(port);
  int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
  if (status != 0) {
    LOG(ERROR) << kTag << "getaddrinfo " << gai_strerror(status);
    std::fprintf(stderr, "hostname_connect connect error:%d", errno);
    return -1;
  }
  // One deadline serves all addresses: of 5 seconds, a first address that uses up 3 leaves about 2
  // for the rest.
  const Deadline deadline(static_cast<int64_t>(timeout_seconds) * 1000, abort_fd);
  int fd = -1;
  for (addrinfo* p = result; p != nullptr; p = p->ai_next) {
    fd = ::socket(p->ai_family, p->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, p->ai_protocol);
    if (fd < 0) continue;
    if (BindSocket(fd, p->ai_family, bind_interface, bind_ip) &&
        ConnectBefore(fd, p->ai_addr, p->ai_addrlen, deadline)) {
      break;
    }
    ::close(fd);
    // Without this, running out of addresses would return a descriptor that is already closed.
    fd = -1;
  }
  ::freeaddrinfo(result);
  return fd;
}

int SendAllBefore(int fd, const char* data, size_t size, const Deadline& deadline) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed peer show as EPIPE instead of a SIGPIPE, which by default ends
    // the process. If 4 of 10 bytes are taken, the next turn offers the other 6.
    ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent > 0) {
      data += sent;
      size -= static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && !IsWouldBlock(errno)) return errno;
    if (!WaitForSocket(fd, POLLOUT, deadline)) return errno;
  }
  return 0;
}

ssize_t ReceiveByteBefore(int fd, char* byte, const Deadline& deadline) {
  while (true) {
    // A server that sends faster than we read never lets the receive block:
    // the deadline and the abort are looked at before every byte, not only
    // in the wait.
    if (!StillPending(deadline)) return -1;
    ssize_t got = ::recv(fd, byte, 1, 0);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (!IsWouldBlock(errno)) return -1;
    if (!WaitForSocket(fd, POLLIN, deadline)) return -1;
  }
}

}  // namespace detail
}  // namespace easywsclient
