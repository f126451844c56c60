#ifndef HOST_SERIAL_FRAMES_H_
#define HOST_SERIAL_FRAMES_H_

#include <atomic>
#include <cstdint>
#include <functional>

namespace tarvel {
namespace rux {

// Frames between a host and the microphone-array board, both ways:
// "TARV", a code byte, a flags byte (0 when sent), a 16-bit little-endian
// payload length of at most 120, then the payload.
constexpr int kFrameHeaderSize = 8;
constexpr int kMaxPayloadSize = 120;
constexpr int kMaxFrameSize = 128;

// Switches of the receive path.
extern std::atomic<int> g_uart_log;   // print arrived bytes as text (on)
extern std::atomic<int> g_hex_dump;   // print arrived and left-over bytes in hex (off)
extern std::atomic<int> g_demo_exit;  // the receive loops stop when set (off)

uint16_t ReadLe16(const uint8_t* bytes);
void WriteLe16(uint8_t* bytes, uint16_t value);

// Prints "DEMO: " and the formatted text (cut at 1023 bytes) on standard
// output.
void DemoPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintCommandList();

// Writes the header of a frame with `code` whose payload of `payload_length`
// bytes already stands after it, and gives the frame's length.
int FinishFrame(uint8_t* frame, uint8_t code, int payload_length);

// Builds the frame of commands 1 to 6 into `frame` (128 zeroed bytes) and
// gives its length; 0 when nothing is to be sent: command 0 sets
// g_demo_exit, command 4 without its argument and unknown commands print the
// command list.
void BuildCommandFrame(int argument_count, int command, int argument, uint8_t* frame, int* length);

// Prints one whole frame as the board's event.
void PrintDeviceEvent(const uint8_t* frame);

// Reads into `buffer` at most `count` bytes and gives how many arrived (0 or
// less: none).
using FrameReader = std::function<int(uint8_t* buffer, int count)>;

// Makes up to `attempts` reads (no limit when negative) until g_demo_exit is
// set, and prints every whole frame found; bytes before a frame are skipped
// one by one. A frame still incomplete after the last attempt is dropped.
void ReceiveFrames(int attempts, const FrameReader& read);

}  // namespace rux
}  // namespace tarvel

#endif  // HOST_SERIAL_FRAMES_H_
