/*
 * Encodes numbered commands into frames for the board, and cuts the bytes coming back into event
 * frames that are printed as text. Sending goes through BuildCommandFrame, which writes a payload
 * where the command has one and lets FinishFrame put the header before it. Receiving goes through
 * ReceiveFrames, which gathers bytes from the caller's reader in one buffer and passes complete
 * frames to PrintDeviceEvent. Both directions share the little-endian helpers and the frame
 * marker; command 0 sets the exit flag that the receive loop checks before another read.
 */
#include "host/serial_frames.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

namespace tarvel {
namespace rux {

std::atomic<int> g_uart_log{1};
std::atomic<int> g_hex_dump{0};
std::atomic<int> g_demo_exit{0};

namespace {

constexpr uint8_t kMagic[4] = {'T', 'A', 'R', 'V'};

constexpr char kCommandList[] =
    "\nCommand list:\n"
    "\t0      : Exit\n"
    "\t1      : Enable beamforming\n"
    "\t2      : Disable beamforming\n"
    "\t3      : Get beamforming status\n"
    "\t4 <dir>: Set beamforming direction\n"
    "\t5      : Get DOA direction\n"
    "\t6      : Get all beamforming directions\n"
    "\t7      : Get wakeup words\n"
    "\t8 <dir>: Turn on LED\n"
    "\t9      : Turn off LED\n"
    "\t98     : Switch hex dumpping\n"
    "\t99     : Switch showing log from UART\n"
    "\tENTER  : Repeat last command\n";

// The cast restores the sign: bytes E2 FF read as 0xFFE2, and come out as -30.
int16_t ReadSigned16(const uint8_t* bytes) { return static_cast<int16_t>(ReadLe16(bytes)); }

void PrintHexBytes(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) std::printf(" %02hhX", bytes[i]);
  std::printf("\n");
}

// Words are separated by zero bytes, and the last may lack its zero because the search stays
// within `length`. For "ab", 0, "cd" with length 5, the first pass prints bytes 0 to 1 and moves
// to 3; the second finds no zero and ends at 5.
void PrintWakeUpWords(const uint8_t* payload, int length) {
  DemoPrintf("Wake up words: ");
  int at = 0;
  while (at < length) {
    const void* zero = std::memchr(payload + at, 0, length - at);
    int end =
        zero == nullptr ? length : static_cast<int>(static_cast<const uint8_t*>(zero) - payload);
    std::printf("%.*s ", end - at, reinterpret_cast<const char*>(payload + at));
    at = end + 1;
  }
  std::printf("\n");
}

}  // namespace

uint16_t ReadLe16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

void WriteLe16(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value & 0xFF);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

void DemoPrintf(const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // Passing the text through %s keeps percent signs already in it from being read as a format
  // again.
  std::printf("%s: %s", "DEMO", text);
}

void PrintCommandList() { std::fputs(kCommandList, stdout); }

int FinishFrame(uint8_t* frame, uint8_t code, int payload_length) {
  std::memcpy(frame, kMagic, sizeof kMagic);
  frame[4] = code;
  frame[5] = 0;
  WriteLe16(frame + 6, static_cast<uint16_t>(payload_length));
  return kFrameHeaderSize + payload_length;
}

// Command 4 with argument 90 puts 5A 00 at offset 8, and FinishFrame then gives 8 + 2 = 10; the
// other commands that send carry no payload and give 8.
void BuildCommandFrame(int argument_count, int command, int argument, uint8_t* frame, int* length) {
  *length = 0;
  uint8_t code = 0;
  int payload = 0;
  switch (command) {
    case 0:
      g_demo_exit = 1;
      DemoPrintf("Exiting\n");
      return;
    case 1:
      code = 0x86;
      break;
    case 2:
      code = 0x87;
      break;
    case 3:
      code = 0x84;
      break;
    case 4:
      if (argument_count < 2) {
        DemoPrintf("Parameter error\n");
        PrintCommandList();
        return;
      }
      code = 0x85;
      payload = 2;
      WriteLe16(frame + kFrameHeaderSize, static_cast<uint16_t>(argument));
      break;
    case 5:
      code = 0x82;
      break;
    case 6:
      code = 0x83;
      break;
    default:
      PrintCommandList();
      return;
  }
  *length = FinishFrame(frame, code, payload);
}

// The length field is used as it stands, so the caller must already hold that many payload bytes.
void PrintDeviceEvent(const uint8_t* frame) {
  uint8_t code = frame[4];
  int length = ReadLe16(frame + 6);
  const uint8_t* payload = frame + kFrameHeaderSize;
  DemoPrintf("Event: 0x%02hhX\n", code);
  switch (code) {
    case 1:
      DemoPrintf("Waked up\n");
      break;
    case 2:
      PrintWakeUpWords(payload, length);
      break;
    case 3:
      if (length < 2) {
        DemoPrintf("Invalid payload len %d\n", length);
      } else {
        DemoPrintf("Doa dir: %d\n", ReadSigned16(payload));
      }
      break;
    case 4:
      if (length < 2) {
        DemoPrintf("Invalid payload len %d\n", length);
        break;
      }
      DemoPrintf("BF dir list:");
      // An odd last byte is left out: length 5 prints two directions.
      for (int i = 0; i + 1 < length; i += 2) std::printf(" %d", ReadSigned16(payload + i));
      std::printf("\n");
      break;
    case 5:
      if (length < 4) {
        DemoPrintf("Invalid payload len %d\n", length);
        break;
      }
      DemoPrintf("BF dir: %d, ", ReadSigned16(payload));
      std::printf("%s\n", ReadLe16(payload + 2) != 0 ? "enabled" : "disabled");
      break;
    default:
      DemoPrintf("Unknown event: %d\n", code);
      break;
  }
}

void ReceiveFrames(int attempts, const FrameReader& read) {
  uint8_t buffer[kMaxFrameSize] = {};
  int kept = 0;
  for (int attempt = 0; !g_demo_exit && (attempts < 0 || attempt < attempts); ++attempt) {
    // There is room for at least one byte here, because the bytes kept are less than one whole
    // frame, at most 127 of 128.
    int arrived = read(buffer + kept, kMaxFrameSize - kept);
    if (arrived <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (g_uart_log) {
      const void* zero = std::memchr(buffer + kept, 0, arrived);
      int text = zero == nullptr
                     ? arrived
                     : static_cast<int>(static_cast<const uint8_t*>(zero) - (buffer + kept));
      std::printf("%.*s", text, reinterpret_cast<const char*>(buffer + kept));
    }
    if (g_hex_dump) {
      DemoPrintf("Msg arrived(%d):", arrived);
      PrintHexBytes(buffer + kept, arrived);
    }
    int total = kept + arrived;
    int at = 0;
    // The length field ends at offset 7, so a header is examined only once all 8 of its bytes are
    // there.
    while (total - at > kFrameHeaderSize - 1) {
      if (std::memcmp(buffer + at, kMagic, sizeof kMagic) != 0) {
        ++at;
        continue;
      }
      int length = ReadLe16(buffer + at + 6);
      if (length > kMaxPayloadSize) {
        // Only the header is skipped, since its length cannot tell where the next frame starts;
        // the search goes on right behind it.
        at += kFrameHeaderSize;
        DemoPrintf("Invalid payload len, discard msg\n");
        continue;
      }
      // The frame's tail has yet to arrive, so its start stays in the buffer for the next read to
      // append to.
      if (total - at < kFrameHeaderSize + length) break;
      PrintDeviceEvent(buffer + at);
      at += kFrameHeaderSize + length;
    }
    kept = total - at;
    // The two ranges can overlap, which memmove allows and memcpy does not.
    std::memmove(buffer, buffer + at, kept);
    if (g_hex_dump) {
      DemoPrintf("Remain data(%d):", kept);
      PrintHexBytes(buffer, kept);
    }
    std::memset(buffer + kept, 0, kMaxFrameSize - kept);
  }
  std::fflush(stdout);
}

}  // namespace rux
}  // namespace tarvel
