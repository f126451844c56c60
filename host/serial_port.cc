#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "host/serial_frames.h"
#include "host/serial_line_settings.h"
#include "quenlo6/hx_serial_port_api.h"

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // A passed deadline gives 0, because poll would take a negative time as waiting without limit.
  return static_cast<int>(std::max<int64_t>(left.count(), 0));
}

// Waits for `events` on `fd` for at most `ms`; false on time-out or error.
bool PollFor(int fd, short events, int ms) {
  pollfd entry = {fd, events, 0};
  for (;;) {
    int ready = ::poll(&entry, 1, ms);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// The exclusive mode belongs to the terminal, not to the descriptor: it
// outlives the close and would keep every later open (but root's) out.
void CloseExclusive(int fd) {
  ::ioctl(fd, TIOCNXCL);
  ::close(fd);
}

}  // namespace

SerialPort::SerialPort() : handle_(-1), synchronous_(0) {}

// The source is left at -1, so only the new object closes the descriptor.
SerialPort::SerialPort(SerialPort&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      synchronous_(other.synchronous_),
      timeouts_(other.timeouts_) {}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  // Without this test a self-move would close the port it is meant to keep.
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, -1);
    synchronous_ = other.synchronous_;
    timeouts_ = other.timeouts_;
  }
  return *this;
}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(const char* name, int baud, int parity, int data_bits, int stop_bits,
                      int synchronous) {
  Close();
  int fd = name == nullptr ? -1 : ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 && ::ioctl(fd, TIOCEXCL) != 0) {
    CloseExclusive(fd);
    fd = -1;
  }
  if (fd < 0) {
    std::fputs("open error\n", stderr);
    return false;
  }
  termios settings;
  if (stop_bits == 3) {
    std::fputs("SetCommState error: 1.5 stop bits are not supported\n", stderr);
    CloseExclusive(fd);
    return false;
  }
  if (::tcgetattr(fd, &settings) != 0 ||
      !tarvel::rux::MakeLineSettings(baud, parity, data_bits, stop_bits, &settings) ||
      ::tcsetattr(fd, TCSANOW, &settings) != 0) {
    std::fputs("SetCommState error\n", stderr);
    CloseExclusive(fd);
    return false;
  }
  ::tcflush(fd, TCIOFLUSH);
  handle_ = fd;
  synchronous_ = synchronous;
  timeouts_ = Timeouts();
  return true;
}

void SerialPort::Close() {
  if (handle_ >= 0) CloseExclusive(handle_);
  handle_ = -1;
}

// The deadline covers the whole call: with the defaults, 10 bytes get 500 * 10 + 2000 = 7000 ms.
// On a time-out the result is the count written so far, which can be less than `count`.
int SerialPort::Write(const void* bytes, int count) {
  if (handle_ < 0 || count <= 0) return 0;
  auto deadline =
      Clock::now() +
      std::chrono::milliseconds(static_cast<int64_t>(timeouts_.write_total_multiplier_ms) * count +
                                timeouts_.write_total_constant_ms);
  const char* data = static_cast<const char*>(bytes);
  int written = 0;
  while (written < count) {
    ssize_t result = ::write(handle_, data + written, count - written);
    if (result > 0) {
      written += static_cast<int>(result);
      continue;
    }
    if (result < 0 && errno == EINTR) continue;
    // EAGAIN means the output queue is full, so the write is tried again once poll reports room.
    if (result < 0 && errno == EAGAIN && PollFor(handle_, POLLOUT, MsLeft(deadline))) continue;
    if (result < 0 && errno == EAGAIN) break;  // the write time-out passed
    std::fputs("send error\n", stderr);
    return 0;
  }
  return written;
}

// Bytes that arrived before a time-out or failure are still returned. With the defaults, asking
// for 128 bytes allows 500 * 128 + 5000 = 69000 ms in total.
int SerialPort::Read(void* buffer, int count) {
  if (handle_ < 0 || count <= 0) return 0;
  auto total_deadline =
      Clock::now() +
      std::chrono::milliseconds(static_cast<int64_t>(timeouts_.read_total_multiplier_ms) * count +
                                timeouts_.read_total_constant_ms);
  char* data = static_cast<char*>(buffer);
  int got = 0;
  while (got < count) {
    int wait = MsLeft(total_deadline);
    // The interval applies only after the first byte; until then silence is limited by the total
    // alone.
    if (got > 0) wait = std::min(wait, timeouts_.read_interval_ms);
    if (wait <= 0 || !PollFor(handle_, POLLIN, wait)) break;
    ssize_t result = ::read(handle_, data + got, count - got);
    if (result > 0) {
      got += static_cast<int>(result);
    } else if (result == 0 || (errno != EINTR && errno != EAGAIN)) {
      break;  // the other end hung up, or the port failed
    }
  }
  return got;
}

void SerialPort::SendCommand(int argument_count, int command, int argument) {
  uint8_t frame[tarvel::rux::kMaxFrameSize] = {};
  int length = 0;
  tarvel::rux::BuildCommandFrame(argument_count, command, argument, frame, &length);
  if (length > 0) Write(frame, length);
}

// The one read asks for a full buffer of 128 bytes, so it normally ends when the line falls silent
// for the interval. Once g_demo_exit is set, nothing is read.
void SerialPort::ReceiveEvents() {
  tarvel::rux::ReceiveFrames(1, [this](uint8_t* buffer, int count) { return Read(buffer, count); });
}

HxSerialPortApi::HxSerialPortApi() = default;
HxSerialPortApi::HxSerialPortApi(HxSerialPortApi&& other) noexcept = default;
HxSerialPortApi& HxSerialPortApi::operator=(HxSerialPortApi&& other) noexcept = default;
HxSerialPortApi::~HxSerialPortApi() = default;

bool HxSerialPortApi::open(const char* port_name) { return Open(port_name, 115200, 0, 8, 1, 1); }

void HxSerialPortApi::close() { Close(); }

void HxSerialPortApi::setBeamDir(int direction) {
  // The 2 counts the command and its argument; with 1, command 4 would be refused and no frame
  // sent.
  SendCommand(2, 4, direction);
  ReceiveEvents();
}

void HxSerialPortApi::getBeamDir() {
  SendCommand(1, 3, 0);
  ReceiveEvents();
}
