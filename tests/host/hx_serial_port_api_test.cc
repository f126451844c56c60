/*
 * Plays the board at the master end of a pseudo-terminal pair while HxSerialPortApi opens the
 * other end by path, so frames, line settings and handle ownership are checked without hardware.
 * Each fixture test gets its own pair, and SetUp fails the test when none could be made. Commands
 * are checked from the bytes the board receives, answers from what the API prints, and line
 * settings through termios on the open port or directly through MakeLineSettings. Other tests
 * follow the descriptor through failed opens, repeated closes and moves.
 */
#include "quenlo6/hx_serial_port_api.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "host/serial_frames.h"
#include "host/serial_line_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/sync_points.h"

namespace {

using tarvel::testing::StderrCapture;
using tarvel::testing::StdoutCapture;

// The board's end of a pseudo-terminal pair; the port opens the other end.
class PtyBoard {
 public:
  // A failing step leaves the path empty, which SetUp reports. The name is copied at once because
  // ptsname returns a pointer to storage that a later call may overwrite.
  PtyBoard() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
      port_path_ = ::ptsname(master_);
    }
  }
  ~PtyBoard() {
    if (master_ >= 0) ::close(master_);
  }
  PtyBoard(const PtyBoard&) = delete;
  PtyBoard& operator=(const PtyBoard&) = delete;

  const std::string& port_path() const { return port_path_; }

  // The next `count` bytes the host sent; fewer when none come for a long while.
  std::string Receive(size_t count) {
    std::string bytes;
    // Each read asks only for what is still missing, so bytes past `count` stay queued for
    // HasPending. With a count of 10 and 8 bytes already in hand, the next read takes 2 at most.
    // The poll deadline starts anew for each piece.
    while (bytes.size() < count) {
      pollfd entry = {master_, POLLIN, 0};
      if (::poll(&entry, 1, tarvel::testing::kWaitDeadlineMs) <= 0) break;
      char buffer[256];
      ssize_t got = ::read(master_, buffer, std::min(sizeof buffer, count - bytes.size()));
      // A negative count must not reach append, which would take it as a huge length.
      if (got <= 0) break;
      bytes.append(buffer, got);
    }
    return bytes;
  }
  // Whether anything the host sent is waiting.
  bool HasPending() {
    int count = 0;
    return ::ioctl(master_, FIONREAD, &count) == 0 && count > 0;
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int master_ = -1;
  std::string port_path_;
};

// The API with its internal port operations opened up for the tests, and
// time-outs short enough that no test waits a second for silence.
class TestPort : public HxSerialPortApi {
 public:
  using SerialPort::handle;
  using SerialPort::Open;
  using SerialPort::Read;

  void UseShortTimeouts(int total_ms) {
    Timeouts timeouts;
    timeouts.read_interval_ms = 20;
    timeouts.read_total_multiplier_ms = 0;
    timeouts.read_total_constant_ms = total_ms;
    SetTimeouts(timeouts);
  }
};

bool DescriptorIsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Takes ints because values such as 0x85 would be a narrowing error in a list of signed chars, and
// appends one by one so that zero bytes stay in the string.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes += static_cast<char>(value);
  return bytes;
}

class HxSerialPortApiTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(board_.port_path().empty()); }
  void TearDown() override {
    tarvel::rux::g_uart_log = 1;
    tarvel::rux::g_demo_exit = 0;
  }

  PtyBoard board_;
};

TEST_F(HxSerialPortApiTest, SetBeamDirWritesItsFrameAndPrintsTheAnswer) {
  TestPort port;
  ASSERT_TRUE(port.open(board_.port_path().c_str()));
  port.UseShortTimeouts(tarvel::testing::kWaitDeadlineMs);
  std::string command;
  std::thread board([&] {
    command = board_.Receive(10);
    // The two bytes before the payload give its length, low byte first: 4 here, then 0x005A for 90
    // and 0x0001 for enabled.
    board_.Send(Bytes({'T', 'A', 'R', 'V', 0x05, 0x00, 0x04, 0x00, 0x5A, 0x00, 0x01, 0x00}));
  });
  StdoutCapture capture;
  port.setBeamDir(90);
  // Stopped before the checks, so that gtest's own failure text is not captured.
  std::string printed = capture.Stop();
  board.join();
  // The command carries 2 payload bytes after its 8-byte header, ten in all, the count the board
  // waited for. The expected text below is split after \x05 because the escape would otherwise
  // take in the D and E of DEMO as hex digits.
  EXPECT_EQ(command, Bytes({'T', 'A', 'R', 'V', 0x85, 0x00, 0x02, 0x00, 0x5A, 0x00}));
  // The arrived bytes are echoed as text up to their first zero byte.
  EXPECT_EQ(printed,
            "TARV\x05"
            "DEMO: Event: 0x05\nDEMO: BF dir: 90, enabled\n");
}

TEST_F(HxSerialPortApiTest, CommandFramesOnTheWire) {
  TestPort port;
  ASSERT_TRUE(port.open(board_.port_path().c_str()));
  port.UseShortTimeouts(20);
  port.getBeamDir();
  EXPECT_EQ(board_.Receive(8), Bytes({'T', 'A', 'R', 'V', 0x84, 0x00, 0x00, 0x00}));
  port.setBeamDir(-1);
  EXPECT_EQ(board_.Receive(10), Bytes({'T', 'A', 'R', 'V', 0x85, 0x00, 0x02, 0x00, 0xFF, 0xFF}));
  // Both receives took exactly one frame, so a byte left over would be something extra on the
  // wire.
  EXPECT_FALSE(board_.HasPending());
}

TEST_F(HxSerialPortApiTest, OpenGivesRaw115200EightNOneExclusive) {
  TestPort port;
  ASSERT_TRUE(port.open(board_.port_path().c_str()));
  termios settings;
  ASSERT_EQ(::tcgetattr(port.handle(), &settings), 0);
  EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B115200));
  EXPECT_EQ(::cfgetispeed(&settings), static_cast<speed_t>(B115200));
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL | INPCK), 0u);
  int exclusive = 0;
  ASSERT_EQ(::ioctl(port.handle(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);

  // Raw: bytes pass both ways unchanged.
  std::string all_bytes = Bytes({0x0D, 0x0A, 0x03, 0x11, 0x13, 0x7F, 0x00, 0xFF});
  // A cooked line would change or act on several of these: 0x0D becomes 0x0A under ICRNL, 0x03
  // raises a signal, 0x11 and 0x13 are taken as flow control, and 0x7F erases.
  board_.Send(all_bytes);
  char got[16];
  port.UseShortTimeouts(tarvel::testing::kWaitDeadlineMs);
  EXPECT_EQ(std::string(got, port.Read(got, static_cast<int>(all_bytes.size()))), all_bytes);
}

struct LineCase {
  const char* name;
  int parity;
  int stop_bits;
  tcflag_t flags;
};

class SerialLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(SerialLineTest, SetsParityAndStopBits) {
  const LineCase& c = GetParam();
  termios settings = {};
  // Starts with the unwanted bits set, so the test shows that they are cleared and not just left
  // unset.
  settings.c_cflag = PARENB | CSTOPB | CRTSCTS | CS5;
  settings.c_iflag = IXON | IXOFF | INPCK | ICRNL;
  settings.c_lflag = ICANON | ECHO;
  ASSERT_TRUE(tarvel::rux::MakeLineSettings(9600, c.parity, 7, c.stop_bits, &settings));
  EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B9600));
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
  // The mask covers more than each case sets, so leftovers fail too: Even expects PARENB alone,
  // though CSTOPB and CRTSCTS were on at the start.
  EXPECT_EQ(settings.c_cflag & (PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS), c.flags);
  EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | INPCK | ICRNL), 0u);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), 0u);
}

// Parity 1, 2 and 3 are odd, even and mark; on Linux mark is PARODD together with CMSPAR. The two
// unknown values fall back: parity 9 to none, stop bits 7 to one.
INSTANTIATE_TEST_SUITE_P(Lines, SerialLineTest,
                         ::testing::Values(LineCase{"Odd", 1, 1, PARENB | PARODD},
                                           LineCase{"Even", 2, 1, PARENB},
                                           LineCase{"Mark", 3, 1, PARENB | PARODD | CMSPAR},
                                           LineCase{"UnknownParityIsNone", 9, 1, 0},
                                           LineCase{"TwoStopBits", 0, 2, CSTOPB},
                                           LineCase{"UnknownStopBitsAreOne", 0, 7, 0}),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                           return info.param.name;
                         });

TEST(SerialLineSettingsTest, RefusesWhatATtyCannotTake) {
  termios settings = {};
  EXPECT_FALSE(tarvel::rux::MakeLineSettings(12345, 0, 8, 1, &settings));
  EXPECT_FALSE(tarvel::rux::MakeLineSettings(115200, 0, 9, 1, &settings));
}

// A pseudo-terminal keeps the speed and the stop bits of a line (it always
// reports 8 bits without parity).
TEST_F(HxSerialPortApiTest, OpenAppliesTheLine) {
  TestPort port;
  ASSERT_TRUE(port.Open(board_.port_path().c_str(), 9600, 0, 8, 2, 1));
  termios settings;
  ASSERT_EQ(::tcgetattr(port.handle(), &settings), 0);
  EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B9600));
  EXPECT_EQ(settings.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
}

TEST_F(HxSerialPortApiTest, OpenFailuresSayWhy) {
  struct Case {
    std::string path;
    int baud;
    int stop_bits;
    std::string error;
  };
  // The first two fail alike although /dev/null can be opened: it is no terminal. Stop bits of 3
  // ask for 1.5, which Open refuses with its own message.
  const Case cases[] = {
      {"/nonexistent/ttyS9", 115200, 1, "open error\n"},
      {"/dev/null", 115200, 1, "open error\n"},
      {board_.port_path(), 12345, 1, "SetCommState error\n"},
      {board_.port_path(), 115200, 3, "SetCommState error: 1.5 stop bits are not supported\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.baud));
    TestPort port;
    StderrCapture capture;
    EXPECT_FALSE(port.Open(c.path.c_str(), c.baud, 0, 8, c.stop_bits, 1));
    EXPECT_EQ(capture.Stop(), c.error);
    EXPECT_EQ(port.handle(), -1);
  }
}

TEST_F(HxSerialPortApiTest, ClosingTwiceClosesOnce) {
  TestPort port;
  ASSERT_TRUE(port.open(board_.port_path().c_str()));
  int fd = port.handle();
  port.close();
  EXPECT_FALSE(DescriptorIsOpen(fd));
  int reused = ::open("/dev/null", O_RDONLY);  // most likely takes the same number
  port.close();
  // A second close that still used the old number would have closed this unrelated descriptor.
  EXPECT_TRUE(DescriptorIsOpen(reused));
  ::close(reused);

  // Commands on a closed port send nothing and say nothing.
  StderrCapture capture;
  port.UseShortTimeouts(1);
  port.getBeamDir();
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_FALSE(board_.HasPending());
}

// 1 when the terminal behind `fd` is in exclusive mode, 0 when not.
int ExclusiveMode(int fd) {
  int on = -1;
  return ::ioctl(fd, TIOCGEXCL, &on) == 0 ? on : -1;
}

// Whether a process that is not root could open the port now (root opens an
// exclusive terminal all the same).
bool OpensUnprivileged(const std::string& path) {
  pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, since a process that has given up root may no longer change it. _exit
    // skips the exit handlers and buffered output copied from the parent.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0 ? 0 : 1);
  }
  int status = 0;
  // Exit code 0 alone gives true; a failed fork, a refused open and a failed change of ids all
  // give false.
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST_F(HxSerialPortApiTest, ClosingGivesTheExclusiveModeUp) {
  const std::string& path = board_.port_path();
  // A second descriptor keeps the terminal, and its mode, alive between the
  // opens and lets the test read the mode.
  int watcher = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(watcher, 0);
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);  // a port its users may open
  }

  TestPort port;
  ASSERT_TRUE(port.open(path.c_str()));
  EXPECT_EQ(ExclusiveMode(watcher), 1);
  if (as_root) {
    EXPECT_FALSE(OpensUnprivileged(path));
  }
  port.close();
  EXPECT_EQ(ExclusiveMode(watcher), 0);
  if (as_root) {
    EXPECT_TRUE(OpensUnprivileged(path));
  }

  // An open that fails after taking the port gives it up as well.
  StderrCapture capture;
  EXPECT_FALSE(port.Open(path.c_str(), 115200, 0, 8, 3, 1));
  EXPECT_EQ(ExclusiveMode(watcher), 0);
  ASSERT_TRUE(port.open(path.c_str()));
  port.close();
  EXPECT_EQ(ExclusiveMode(watcher), 0);
  ::close(watcher);
}

TEST_F(HxSerialPortApiTest, MovedPortKeepsItsOnlyHandle) {
  // On the heap, so that the moved-from port can be destroyed in the middle of the test; its
  // destructor must not close the descriptor that moved on.
  auto first = std::make_unique<TestPort>();
  ASSERT_TRUE(first->open(board_.port_path().c_str()));
  int fd = first->handle();
  HxSerialPortApi second(std::move(*first));
  first.reset();
  EXPECT_TRUE(DescriptorIsOpen(fd));
  HxSerialPortApi third;
  third = std::move(second);
  EXPECT_TRUE(DescriptorIsOpen(fd));
  third.close();
  EXPECT_FALSE(DescriptorIsOpen(fd));
}

}  // namespace
