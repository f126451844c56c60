#include "sdk/rux/websocket/easywsclient.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/mutex.h"
#include "sdk/rux/websocket/ws_frame.h"
#include "sdk/rux/websocket/ws_handshake.h"
#include "sdk/rux/websocket/ws_socket.h"

namespace easywsclient {

namespace {

using detail::Deadline;
using detail::IsWouldBlock;

constexpr char kTag[] = "[rux.wsclient] ";
constexpr size_t kMaxUrlSize = 128;
constexpr size_t kMaxOriginSize = 200;
constexpr int kDefaultTimeoutSeconds = 20;
constexpr size_t kStatusLineSize = 255;
// A reply longer than this, or with more header lines, is not an upgrade: a
// server that streams one without end must not hold the connect.
constexpr size_t kMaxReplySize = 16 * 1024;
constexpr int kMaxReplyLines = 100;
constexpr size_t kReadStep = 1500;
// One pass reads at most this much, so that a server sending faster than we
// parse can neither keep the lock from the senders nor fill the memory: the
// rest waits in the socket, where TCP holds the server back.
constexpr size_t kReadBudget = 64 * 1024;
// Received bytes not yet parsed: a whole frame of the largest size and its
// longest header always fit, and anything beyond holds a complete frame.
constexpr size_t kMaxReceiveBuffer = detail::kMaxFramePayload + 14;
// Frames queued for a server that does not read: past this the connection
// closes, as for a received frame past the frame cap.
constexpr size_t kMaxTransmitBacklog = 16u << 20;
constexpr int kDispatchPollMs = 1000;
constexpr char kUnexpectedMessage[] = "Got unexpected WebSocket message.";

// Console texts go to standard error as they are, without a line end.
void WriteConsole(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// The keep-alive runs on the monotonic clock, so a step of the wall clock
// cannot close a healthy link.
int64_t MonotonicSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec;
}

class _DummyWebSocket : public WebSocket {
 public:
  void poll(int) override {}
  void send(const std::string&) override {}
  void sendBinary(const std::vector<uint8_t>&) override {}
  void sendBinary(const std::string&) override {}
  void sendPing() override {}
  void close() override {}
  ReadyState getReadyState() const override { return kClosed; }
  void _dispatch(Callback_Imp&) override {}
  void _dispatchBinary(BytesCallback_Imp&) override {}
};

// Passes each message on as text with the same bytes.
class CallbackAdapter : public BytesCallback_Imp {
 public:
  explicit CallbackAdapter(Callback_Imp& callback) : callback_(callback) {}
  void operator()(const std::vector<uint8_t>& message) override {
    callback_(std::string(message.begin(), message.end()));
  }

 private:
  Callback_Imp& callback_;
};

class _RealWebSocket : public WebSocket {
 public:
  // Takes over the connected socket and the descriptor that wakes the
  // driving thread's wait.
  _RealWebSocket(int sockfd, int wake_fd, bool use_mask)
      : sockfd_(sockfd),
        wake_fd_(wake_fd),
        use_mask_(use_mask),
        last_ping_time_(MonotonicSeconds()),
        last_pong_time_(last_ping_time_.load()) {}

  ~_RealWebSocket() override {
    {
      tarvel::MutexLock lock(&mutex_);
      // The owner normally lets the loop close the socket first; one that
      // never ran it must not leak the descriptor.
      if (ready_state_ != kClosed) closeSocket();
    }
    ::close(wake_fd_);
  }

  void poll(int timeout_ms) override {
    tarvel::MutexLock lock(&mutex_);
    PollLocked(timeout_ms);
  }

  void send(const std::string& message) override {
    enqueueFrame(detail::kText, reinterpret_cast<const uint8_t*>(message.data()), message.size());
  }
  void sendBinary(const std::vector<uint8_t>& message) override {
    enqueueFrame(detail::kBinary, message.data(), message.size());
  }
  void sendBinary(const std::string& message) override {
    enqueueFrame(detail::kBinary, reinterpret_cast<const uint8_t*>(message.data()), message.size());
  }
  void sendPing() override {
    VLOG(2) << kTag << "send ping";
    last_ping_time_ = MonotonicSeconds();
    enqueueFrame(detail::kPing, nullptr, 0);
  }

  // Answers a ping. A pong still waiting in the queue is replaced rather than
  // joined by another, as the protocol allows answering only the latest ping:
  // a server that pings without reading cannot pile pongs up.
  void sendPong(const uint8_t* payload, size_t size) {
    tarvel::MutexLock lock(&mutex_);
    if (ready_state_ == kClosing || ready_state_ == kClosed) return;
    if (pending_pong_at_ != kNoPendingPong) {
      txbuf_.erase(txbuf_.begin() + pending_pong_at_,
                   txbuf_.begin() + pending_pong_at_ + pending_pong_size_);
      pending_pong_at_ = kNoPendingPong;
    }
    const size_t at = txbuf_.size();
    if (!QueueFrameLocked(detail::kPong, payload, size)) return;
    pending_pong_at_ = at;
    pending_pong_size_ = txbuf_.size() - at;
    FlushOrWakeLocked(at == 0);
  }

  void close() override {
    tarvel::MutexLock lock(&mutex_);
    if (ready_state_ == kClosing || ready_state_ == kClosed) return;
    ready_state_ = kClosing;
    WakeLocked();
  }

  ReadyState getReadyState() const override {
    tarvel::MutexLock lock(&mutex_);
    return ready_state_;
  }

  void _dispatch(Callback_Imp& callback) override;
  void _dispatchBinary(BytesCallback_Imp& callback) override;

 private:
  void enqueueFrame(uint8_t opcode, const uint8_t* payload, size_t size) {
    tarvel::MutexLock lock(&mutex_);
    if (ready_state_ == kClosing || ready_state_ == kClosed) return;
    const bool was_empty = txbuf_.empty();
    if (!QueueFrameLocked(opcode, payload, size)) return;
    FlushOrWakeLocked(was_empty);
  }

  // Appends one frame to the transmit buffer; past the backlog cap it closes
  // the connection instead and answers false.
  bool QueueFrameLocked(uint8_t opcode, const uint8_t* payload, size_t size) REQUIRES(mutex_) {
    const size_t frame_size = detail::FrameHeaderSize(size, use_mask_) + size;
    if (frame_size > kMaxTransmitBacklog - std::min(txbuf_.size(), kMaxTransmitBacklog)) {
      LOG(ERROR) << kTag << kUnexpectedMessage;
      ready_state_ = kClosing;
      WakeLocked();
      return false;
    }
    detail::AppendFrame(opcode, payload, size, use_mask_, &txbuf_);
    return true;
  }

  // While the loop drives the connection, a frame with nothing queued
  // ahead of it goes out from this thread at once: waking the driving
  // thread for every audio frame costs more than the send itself. Only a
  // remainder the socket did not take, or a failure, is left to it. Before
  // the loop runs, frames wait for it (a close then drops them all).
  // Only the frame that makes the buffer non-empty wakes the driving
  // thread: its wait takes the poll set and raises waiting_ under the
  // mutex, so a wait that began with frames queued watches for POLLOUT,
  // and one that began with none is woken by the first frame queued.
  void FlushOrWakeLocked(bool was_empty) REQUIRES(mutex_) {
    if (!was_empty) return;
    if (driven_) SendQueuedLocked();
    if (!txbuf_.empty()) WakeLocked();
  }

  // Sends what the socket takes now, without waiting. A failure is left to
  // the driving thread, which alone may close the socket it waits on.
  void SendQueuedLocked() REQUIRES(mutex_) {
    while (!txbuf_.empty()) {
      ssize_t sent = ::send(sockfd_, txbuf_.data(), txbuf_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return;
      DropSentLocked(static_cast<size_t>(sent));
    }
  }

  // Removes what the socket took from the front of the transmit buffer. A
  // pong of which a byte has left can no longer be replaced.
  void DropSentLocked(size_t count) REQUIRES(mutex_) {
    txbuf_.erase(txbuf_.begin(), txbuf_.begin() + count);
    if (pending_pong_at_ == kNoPendingPong) return;
    pending_pong_at_ = count > pending_pong_at_ ? kNoPendingPong : pending_pong_at_ - count;
  }

  // A frame queued or a close asked for while the driving thread waits must
  // not wait for the end of its time-out.
  void WakeLocked() REQUIRES(mutex_) {
    if (!waiting_) return;
    const uint64_t one = 1;
    ssize_t ignored = ::write(wake_fd_, &one, sizeof(one));
    (void)ignored;  // a full counter is already a pending wake-up
  }

  void PollLocked(int timeout_ms) REQUIRES(mutex_);
  void WaitLocked(int timeout_ms) REQUIRES(mutex_);
  // Reads what arrived; false when the connection ended.
  bool ReadLocked() REQUIRES(mutex_);
  // Receives into rxbuf_ what the socket holds, up to one pass's budget:
  // 1, or 0 when the server closed, -1 on failure.
  ssize_t ReceiveAvailable(int fd) EXCLUDES(mutex_);
  void WriteLocked() REQUIRES(mutex_);

  void closeSocket() REQUIRES(mutex_) {
    LOG(INFO) << kTag << "ws client closed";
    ::close(sockfd_);
    sockfd_ = -1;
    ready_state_ = kClosed;
    txbuf_.clear();
    pending_pong_at_ = kNoPendingPong;
  }

  static constexpr size_t kNoPendingPong = static_cast<size_t>(-1);

  // Received bytes not yet parsed, and the frames of an unfinished message:
  // touched by the driving thread only.
  std::vector<uint8_t> rxbuf_;
  std::vector<uint8_t> received_data_;

  mutable tarvel::Mutex mutex_;
  std::vector<uint8_t> txbuf_ GUARDED_BY(mutex_);
  // Where the unanswered pong that no byte of has left begins in txbuf_,
  // and its size.
  size_t pending_pong_at_ GUARDED_BY(mutex_) = kNoPendingPong;
  size_t pending_pong_size_ GUARDED_BY(mutex_) = 0;
  int sockfd_ GUARDED_BY(mutex_);
  ReadyState ready_state_ GUARDED_BY(mutex_) = kOpen;
  bool waiting_ GUARDED_BY(mutex_) = false;  // the driving thread is in its wait
  bool driven_ GUARDED_BY(mutex_) = false;   // _dispatch runs the loop
  const int wake_fd_;
  const bool use_mask_;
  // Keep-alive times in monotonic seconds; any thread may send a ping.
  std::atomic<int64_t> last_ping_time_;
  std::atomic<int64_t> last_pong_time_;
};

void _RealWebSocket::PollLocked(int timeout_ms) {
  if (ready_state_ == kClosed) return;
  if (ready_state_ == kClosing) {
    closeSocket();
    return;
  }
  if (timeout_ms != 0) WaitLocked(timeout_ms);
  if (ready_state_ == kClosing) {
    closeSocket();
    return;
  }
  if (!ReadLocked()) return;
  // A close asked for while the receives ran drops what is queued.
  if (ready_state_ == kClosing) {
    closeSocket();
    return;
  }
  WriteLocked();
}

void _RealWebSocket::WaitLocked(int timeout_ms) {
  pollfd entries[2] = {
      {sockfd_, static_cast<short>(POLLIN | (txbuf_.empty() ? 0 : POLLOUT)), 0},
      {wake_fd_, POLLIN, 0},
  };
  waiting_ = true;
  mutex_.Unlock();
  const Deadline deadline(timeout_ms < 0 ? 0 : timeout_ms);
  int wait_ms = timeout_ms;
  while (::poll(entries, 2, wait_ms) < 0 && errno == EINTR) {
    if (timeout_ms >= 0) wait_ms = deadline.RemainingMs();
  }
  mutex_.Lock();
  waiting_ = false;
  if (entries[1].revents & POLLIN) {
    uint64_t count;
    ssize_t ignored = ::read(wake_fd_, &count, sizeof(count));
    (void)ignored;
  }
}

bool _RealWebSocket::ReadLocked() {
  // The receives of a pass run without the mutex: a sender must not wait for
  // dozens of them, which under a flood of small frames left it waiting
  // pass after pass. Only this thread touches the receive buffer and closes
  // the socket, so both stay as they are meanwhile.
  const int fd = sockfd_;
  mutex_.Unlock();
  const ssize_t ended = ReceiveAvailable(fd);
  mutex_.Lock();
  if (ended > 0) return true;
  closeSocket();
  LOG(ERROR) << kTag << (ended == 0 ? "Connection closed!" : "Connection error!");
  return false;
}

ssize_t _RealWebSocket::ReceiveAvailable(int fd) {
  size_t budget = kReadBudget;
  while (budget > 0 && rxbuf_.size() < kMaxReceiveBuffer) {
    const size_t size = rxbuf_.size();
    const size_t step = std::min({kReadStep, budget, kMaxReceiveBuffer - size});
    rxbuf_.resize(size + step);
    ssize_t got = ::recv(fd, rxbuf_.data() + size, step, 0);
    if (got > 0) {
      rxbuf_.resize(size + static_cast<size_t>(got));
      budget -= static_cast<size_t>(got);
      continue;
    }
    rxbuf_.resize(size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && IsWouldBlock(errno)) return 1;
    return got;
  }
  return 1;
}

void _RealWebSocket::WriteLocked() {
  while (!txbuf_.empty()) {
    ssize_t sent = ::send(sockfd_, txbuf_.data(), txbuf_.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent == 0 || (sent < 0 && IsWouldBlock(errno))) return;
    if (sent < 0) {
      closeSocket();
      LOG(ERROR) << kTag << "Connection error!";
      return;
    }
    DropSentLocked(static_cast<size_t>(sent));
  }
}

void _RealWebSocket::_dispatchBinary(BytesCallback_Imp& callback) {
  size_t consumed = 0;
  // Of the pings of one pass only the latest is answered, once at its end.
  bool ping_seen = false;
  std::vector<uint8_t> ping_payload;
  while (rxbuf_.size() - consumed >= 2) {
    detail::FrameHeader header;
    const size_t buffered = rxbuf_.size() - consumed;
    detail::HeaderStatus status =
        detail::ParseFrameHeader(rxbuf_.data() + consumed, buffered, &header);
    if (status == detail::HeaderStatus::kIncomplete) break;
    if (status == detail::HeaderStatus::kTooLarge) {
      LOG(ERROR) << kTag << kUnexpectedMessage;
      close();
      rxbuf_.clear();
      received_data_.clear();
      return;
    }
    if (header.payload_size > buffered - header.header_size) break;
    const bool data_frame = header.opcode == detail::kContinuation ||
                            header.opcode == detail::kText || header.opcode == detail::kBinary;
    // A message in many frames is held to the same cap as one frame.
    if (data_frame && header.payload_size > detail::kMaxFramePayload - received_data_.size()) {
      LOG(ERROR) << kTag << kUnexpectedMessage;
      close();
      rxbuf_.clear();
      std::vector<uint8_t>().swap(received_data_);
      return;
    }
    uint8_t* payload = rxbuf_.data() + consumed + header.header_size;
    const size_t payload_size = static_cast<size_t>(header.payload_size);
    if (header.masked) detail::ApplyMask(header.mask_key, payload, payload_size);
    switch (header.opcode) {
      case detail::kContinuation:
      case detail::kText:
      case detail::kBinary:
        received_data_.insert(received_data_.end(), payload, payload + payload_size);
        if (header.fin) {
          callback(received_data_);
          std::vector<uint8_t>().swap(received_data_);
        }
        break;
      case detail::kPing:
        ping_seen = true;
        ping_payload.assign(payload, payload + payload_size);
        break;
      case detail::kPong:
        VLOG(2) << kTag << "recv pong";
        last_pong_time_ = MonotonicSeconds();
        break;
      case detail::kClose:
        close();
        break;
      default:
        LOG(ERROR) << kTag << kUnexpectedMessage;
        close();
        break;
    }
    consumed += header.header_size + payload_size;
  }
  rxbuf_.erase(rxbuf_.begin(), rxbuf_.begin() + consumed);
  if (ping_seen) sendPong(ping_payload.data(), ping_payload.size());
}

void _RealWebSocket::_dispatch(Callback_Imp& callback) {
  CallbackAdapter adapter(callback);
  mutex_.Lock();
  driven_ = true;
  while (ready_state_ != kClosed) {
    PollLocked(kDispatchPollMs);
    mutex_.Unlock();
    _dispatchBinary(adapter);
    const int64_t now = MonotonicSeconds();
    if (now - last_ping_time_ > 0) sendPing();
    if (now - last_pong_time_ > 2) {
      LOG(ERROR) << kTag << "Receive pong timeout!";
      close();
    }
    mutex_.Lock();
  }
  mutex_.Unlock();
}

// Whether a piece read by ReadReplyLine ends its line.
bool EndsLine(const std::string& piece) {
  return piece.size() >= 2 && (piece.back() == '\n' || piece[piece.size() - 2] == '\r');
}

// Reads one piece of a line of the upgrade reply a byte at a time, so that no
// byte of a frame sent right behind the reply is taken: until CR LF, or
// `limit` bytes. A piece that reaches the limit with its CR takes the byte
// after it too, so that the LF of that CR ends the line rather than starting
// the next one. 1 for a piece, 0 when the server closed, -1 with errno set on
// failure.
int ReadReplyLine(int fd, size_t limit, const Deadline& deadline, std::string* line) {
  line->clear();
  while (line->size() < 2 ||
         (!EndsLine(*line) &&
          (line->size() < limit || (line->size() == limit && line->back() == '\r')))) {
    char byte;
    ssize_t got = detail::ReceiveByteBefore(fd, &byte, deadline);
    if (got <= 0) return static_cast<int>(got);
    line->push_back(byte);
  }
  return 1;
}

// Reports a failed receive of the upgrade reply; `label` names the step.
void ReportReceiveFailure(int result, const std::string& label_timeout,
                          const std::string& label_error) {
  if (result == 0) {
    WriteConsole("Receive no message from server");
    return;
  }
  const int error = errno;
  if (IsWouldBlock(error)) {
    WriteConsole(label_timeout + "(" + std::to_string(error) + "): " + " timeout");
  } else {
    WriteConsole(label_error + "(" + std::to_string(error) + "): " + std::strerror(error));
  }
}

// Sends the upgrade request and checks the reply. False after the failure has
// been reported; the caller closes the socket.
bool Upgrade(int fd, const WsConnectOptions& options, const detail::WsUrl& url,
             int timeout_seconds) {
  const std::string key = detail::NewWebSocketKey();
  if (key.empty()) {
    LOG(ERROR) << kTag << "no random source for the WebSocket key";
    return false;
  }
  const std::string request =
      detail::BuildUpgradeRequest(url, options.host_header, options.origin, key);
  const Deadline deadline(static_cast<int64_t>(timeout_seconds) * 1000,
                          options.abort == nullptr ? -1 : options.abort->fd());
  int error = detail::SendAllBefore(fd, request.data(), request.size(), deadline);
  if (error != 0) {
    WriteConsole("Send message error(" + std::to_string(error) +
                 "): " + (IsWouldBlock(error) ? " timeout" : std::strerror(error)));
    return false;
  }

  std::string line;
  int result = ReadReplyLine(fd, kStatusLineSize, deadline, &line);
  if (result <= 0) {
    ReportReceiveFailure(result, "Receive message error1", "Receive message error2");
    return false;
  }
  if (!EndsLine(line)) {
    WriteConsole("Got invalid status line: " + options.url);
    return false;
  }
  if (!detail::IsSwitchingProtocolsStatus(line)) {
    WriteConsole("Got bad status connecting: " + options.url);
    return false;
  }

  std::string accept;
  bool accept_seen = false;
  // A longer line comes in several pieces; only a piece that starts a line
  // can be the empty line or the accept header.
  bool at_line_start = true;
  size_t reply_size = line.size();
  int header_lines = 0;
  while (true) {
    result = ReadReplyLine(fd, kStatusLineSize, deadline, &line);
    if (result <= 0) {
      ReportReceiveFailure(result, "Receive message error", "Receive message error");
      return false;
    }
    reply_size += line.size();
    const bool ends_reply = at_line_start && line == "\r\n";
    if (!ends_reply && EndsLine(line)) ++header_lines;
    if (reply_size > kMaxReplySize || header_lines > kMaxReplyLines) {
      LOG(ERROR) << kTag << "Upgrade reply too long: " << options.url;
      return false;
    }
    if (ends_reply) break;
    std::string value;
    if (at_line_start && EndsLine(line) && detail::ParseAcceptHeader(line, &value)) {
      accept = value;
      accept_seen = true;
    }
    at_line_start = EndsLine(line);
  }
  // The server must prove it read this connection's key.
  if (!accept_seen || accept != detail::WebSocketAccept(key)) {
    WriteConsole("Got bad status connecting: " + options.url);
    return false;
  }
  return true;
}

std::unique_ptr<WebSocket> from_url(const WsConnectOptions& options) {
  if (options.url.size() >= kMaxUrlSize) {
    LOG(ERROR) << kTag << "url size limit exceeded: " << options.url;
    return nullptr;
  }
  if (options.origin.size() >= kMaxOriginSize) {
    LOG(ERROR) << kTag << "origin size limit exceeded: " << options.origin;
    return nullptr;
  }
  detail::WsUrl url;
  int form = detail::ParseWsUrl(options.url, &url);
  if (form == 0) {
    LOG(ERROR) << kTag << "Could not parse WebSocket url: " << options.url;
    return nullptr;
  }
  LOG(ERROR) << kTag << "from_url , port " << form;

  const int timeout_seconds =
      options.timeout_seconds == 0 ? kDefaultTimeoutSeconds : options.timeout_seconds;
  int fd = detail::hostname_connect(url.host, url.port, options.bind_interface, options.bind_ip,
                                    timeout_seconds,
                                    options.abort == nullptr ? -1 : options.abort->fd());
  if (fd < 0) {
    WriteConsole("Unable to connect to " + url.host + ":" + std::to_string(url.port));
    return nullptr;
  }
  if (!Upgrade(fd, options, url, timeout_seconds)) {
    ::close(fd);
    return nullptr;
  }
  int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) {
    LOG(ERROR) << kTag << "eventfd failed: " << std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  WriteConsole("\n与语音检测服务器连接成功！\n");
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  LOG(INFO) << kTag << "Connected to: " << options.url;
  return std::unique_ptr<WebSocket>(new _RealWebSocket(fd, wake_fd, options.use_mask));
}

}  // namespace

ConnectAbort::ConnectAbort() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ConnectAbort::~ConnectAbort() {
  if (fd_ >= 0) ::close(fd_);
}

void ConnectAbort::Abort() {
  if (fd_ < 0) return;
  // Never read back: the descriptor stays readable for every later wait.
  const uint64_t one = 1;
  ssize_t ignored = ::write(fd_, &one, sizeof(one));
  (void)ignored;
}

std::unique_ptr<WebSocket> WebSocket::from_url(const WsConnectOptions& options) {
  return easywsclient::from_url(options);
}

WebSocket* WebSocket::make_dummy() {
  static WebSocket* const dummy = new _DummyWebSocket();
  return dummy;
}

}  // namespace easywsclient
