/*
 * Runs an interactive console for a board on a serial port: typed numbers become frames on the
 * port, while a second thread receives what comes back. Both sides share the descriptor and
 * g_demo_exit, which either can set to end the other. The port object has to outlive the receiver
 * thread, so RunSerialConsoleDemo joins it before returning.
 */
#include "host/serial_console_demo.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "host/serial_frames.h"
#include "quenlo6/hx_serial_port_api.h"

namespace tarvel {
namespace rux {

namespace {

// How often the receive loop looks at g_demo_exit while the board is silent.
constexpr int kExitCheckMs = 100;

bool IsEmptyLine(const char* line) { return std::strspn(line, "\r\n") == std::strlen(line); }

// Makes `handle` public, since both loops work on the raw descriptor.
class DemoPort : public HxSerialPortApi {
 public:
  using SerialPort::handle;
};

}  // namespace

void ConsoleCommandLoop(int fd, std::FILE* input) {
  int last_count = 0;
  int last_command = 0;
  int last_argument = 0;
  char line[64];
  while (!g_demo_exit && std::fgets(line, sizeof line, input) != nullptr) {
    if (IsEmptyLine(line)) {
      // An empty line repeats the last command that parsed, toggles 98 and 99 included. Nothing is
      // repeated before the first one, or after command 0.
      if (last_count > 0 && last_command != 0) {
        SendConsoleCommand(fd, last_count, last_command, last_argument);
      }
      continue;
    }
    int command = 0;
    int argument = 0;
    // "8 3" gives count 2, command 8 and argument 3; "8" alone gives count 1, which lets a missing
    // argument be told from a zero.
    int count = std::sscanf(line, "%d %d", &command, &argument);
    if (count < 1) {
      PrintCommandList();
      continue;
    }
    SendConsoleCommand(fd, count, command, argument);
    last_count = count;
    last_command = command;
    last_argument = argument;
  }
  std::fflush(stdout);
}

void SendConsoleCommand(int fd, int count, int command, int argument) {
  uint8_t frame[kMaxFrameSize] = {};
  int length = 0;
  switch (command) {
    case 7:
      length = FinishFrame(frame, 0x81, 0);
      break;
    case 8: {
      if (count < 2) {
        DemoPrintf("Parameter error\n");
        PrintCommandList();
        return;
      }
      // Brings any argument into 0 to 31, as a negative shift is undefined: 3 gives the mask
      // 0x0008, 35 the same, and -1 becomes 31. Shifts from 16 up leave a zero mask after the cut
      // to 16 bits.
      int shift = ((argument % 32) + 32) % 32;
      WriteLe16(frame + kFrameHeaderSize, static_cast<uint16_t>((uint32_t{1} << shift) & 0xFFFF));
      length = FinishFrame(frame, 0x89, 2);
      break;
    }
    case 9:
      // The payload is the two zero bytes the frame was initialised with.
      length = FinishFrame(frame, 0x89, 2);
      break;
    case 98:
      g_hex_dump = !g_hex_dump;
      DemoPrintf("Flag of dump is %s\n", g_hex_dump ? "ON" : "OFF");
      return;
    case 99:
      g_uart_log = !g_uart_log;
      DemoPrintf("Flag of log is %s\n", g_uart_log ? "ON" : "OFF");
      return;
    default:
      BuildCommandFrame(count, command, argument, frame, &length);
      break;
  }
  // A length still at zero means no frame was built, so nothing is sent.
  if (length == 0) return;
  ssize_t wrote = ::write(fd, frame, length);
  if (wrote != length) DemoPrintf("Wrote %d %d\n", static_cast<int>(wrote), errno);
}

void ReceiveFramesFd(int fd) {
  ReceiveFrames(-1, [fd](uint8_t* buffer, int count) -> int {
    pollfd entry = {fd, POLLIN, 0};
    // A timeout returns 0 bytes, which hands control back to the receive loop on a silent line. A
    // hang-up also wakes poll, and the read below then shows it.
    if (::poll(&entry, 1, kExitCheckMs) <= 0) return 0;
    ssize_t got = ::read(fd, buffer, count);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
      g_demo_exit = 1;  // the port is gone: nothing more will arrive
      return 0;
    }
    return got > 0 ? static_cast<int>(got) : 0;
  });
}

int RunSerialConsoleDemo(const char* device) {
  DemoPort port;
  if (!port.open(device)) return 1;
  PrintCommandList();
  std::fflush(stdout);
  std::thread receiver(ReceiveFramesFd, port.handle());
  ConsoleCommandLoop(port.handle(), stdin);
  // Set before the join, which would otherwise wait for a receiver that has no reason to end when
  // input runs out.
  g_demo_exit = 1;
  receiver.join();
  return 0;
}

}  // namespace rux
}  // namespace tarvel
