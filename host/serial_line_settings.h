#ifndef HOST_SERIAL_LINE_SETTINGS_H_
#define HOST_SERIAL_LINE_SETTINGS_H_

#include <termios.h>

namespace tarvel {
namespace rux {

// Turns `settings` into raw mode without flow control with the given line:
// parity 1 odd, 2 even, 3 mark, other values none; stop bits 2 two, other
// values one. False for a baud rate or data bit count a tty cannot take.
bool MakeLineSettings(int baud, int parity, int data_bits, int stop_bits, termios* settings);

}  // namespace rux
}  // namespace tarvel

#endif  // HOST_SERIAL_LINE_SETTINGS_H_
