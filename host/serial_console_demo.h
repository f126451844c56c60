#ifndef HOST_SERIAL_CONSOLE_DEMO_H_
#define HOST_SERIAL_CONSOLE_DEMO_H_

#include <cstdio>

namespace tarvel {
namespace rux {

// A console for the microphone-array board: commands typed as "<number>
// [<argument>]" (an empty line repeats the last one) go to the board, and its
// events are printed as they arrive.

// Reads command lines from `input` until it ends or g_demo_exit is set, and
// sends each to the board on `fd`.
void ConsoleCommandLoop(int fd, std::FILE* input);
// Sends one command of the console's list; `count` is how many numbers the
// line held (1, or 2 with the argument).
void SendConsoleCommand(int fd, int count, int command, int argument);
// Prints the board's events from `fd` until g_demo_exit is set.
void ReceiveFramesFd(int fd);
// Opens the serial device and runs the console on standard input; the exit
// status of the program.
int RunSerialConsoleDemo(const char* device);

}  // namespace rux
}  // namespace tarvel

#endif  // HOST_SERIAL_CONSOLE_DEMO_H_
