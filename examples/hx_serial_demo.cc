// A console for a microphone-array board on a serial port: type a command
// number (and its argument) per line, and the board's events are printed as
// they arrive.
//
//   hx_serial_demo /dev/ttyUSB0

#include <cstdio>

#include "host/serial_console_demo.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <serial device>\n", argv[0]);
    return 2;
  }
  return tarvel::rux::RunSerialConsoleDemo(argv[1]);
}
