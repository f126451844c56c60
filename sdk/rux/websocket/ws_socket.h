#ifndef SDK_RUX_WEBSOCKET_WS_SOCKET_H_
#define SDK_RUX_WEBSOCKET_WS_SOCKET_H_

#include <sys/types.h>

#include <chrono>
#include <string>

// Socket calls of the WebSocket client with deadlines: the connect and the
// upgrade must never block longer than the connection's time-out.
namespace easywsclient {
namespace detail {

// A point on the monotonic clock a given time from now. When `abort_fd` is
// not -1, the waits bounded by the deadline also end as soon as that
// descriptor turns readable: another thread abandons the connect that way.
class Deadline {
 public:
  explicit Deadline(int64_t milliseconds, int abort_fd = -1)
      : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds)),
        abort_fd_(abort_fd) {}
  // What is left, in whole milliseconds rounded up; 0 once passed.
  int RemainingMs() const;
  int abort_fd() const { return abort_fd_; }

 private:
  std::chrono::steady_clock::time_point end_;
  int abort_fd_;
};

// Whether an errno value means "try again later" (or, after a wait, that the
// deadline passed).
bool IsWouldBlock(int error);

// Waits until `fd` has one of `events` (POLLIN, POLLOUT) or the deadline
// passes, retrying interrupted waits. False with errno set on failure, with
// errno EAGAIN when the deadline passed and ECANCELED when the wait was
// aborted.
bool WaitForSocket(int fd, short events, const Deadline& deadline);

// A non-blocking TCP socket connected to the host and port (any address
// family, addresses tried in the resolver's order), or -1. A non-empty
// `bind_ip` binds the source address; otherwise a non-empty `bind_interface`
// binds the socket to that interface. The whole connect takes at most
// `timeout_seconds`, and ends early once `abort_fd` (when not -1) turns
// readable.
int hostname_connect(const std::string& host, int port, const std::string& bind_interface,
                     const std::string& bind_ip, int timeout_seconds, int abort_fd = -1);

// Sends all `size` bytes before the deadline. 0, or the errno of the failure
// (EAGAIN when the deadline passed).
int SendAllBefore(int fd, const char* data, size_t size, const Deadline& deadline);

// Receives one byte before the deadline: 1, 0 when the peer closed, or -1 with
// errno set (EAGAIN when the deadline passed, ECANCELED when aborted). The
// deadline and the abort count even when a byte is waiting.
ssize_t ReceiveByteBefore(int fd, char* byte, const Deadline& deadline);

}  // namespace detail
}  // namespace easywsclient

#endif  // SDK_RUX_WEBSOCKET_WS_SOCKET_H_
