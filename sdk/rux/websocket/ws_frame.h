#ifndef SDK_RUX_WEBSOCKET_WS_FRAME_H_
#define SDK_RUX_WEBSOCKET_WS_FRAME_H_

#include <cstddef>
#include <cstdint>
#include <vector>

// The WebSocket frame layout: FIN and opcode, mask bit and a 7-bit length,
// an extended 16- or 64-bit big-endian length, the masking key, the payload.
namespace easywsclient {
namespace detail {

enum Opcode : uint8_t {
  kContinuation = 0x0,
  kText = 0x1,
  kBinary = 0x2,
  kClose = 0x8,
  kPing = 0x9,
  kPong = 0xA,
};

// A received frame declaring a longer payload, or a message growing longer
// over its frames, closes the connection.
constexpr uint64_t kMaxFramePayload = 16u << 20;

struct FrameHeader {
  bool fin = false;
  uint8_t opcode = 0;
  bool masked = false;
  uint8_t mask_key[4] = {0, 0, 0, 0};
  size_t header_size = 0;
  uint64_t payload_size = 0;
};

enum class HeaderStatus {
  kIncomplete,  // more bytes are needed
  kComplete,    // `header` is filled
  kTooLarge,    // the payload would exceed kMaxFramePayload
};

// Reads the header at the front of `size` buffered bytes.
HeaderStatus ParseFrameHeader(const uint8_t* data, size_t size, FrameHeader* header);

// The header size of an outgoing frame of `payload_size` bytes.
size_t FrameHeaderSize(size_t payload_size, bool masked);

// Appends one final frame of `opcode`, masked with a fresh random key when
// `mask` is set.
void AppendFrame(uint8_t opcode, const uint8_t* payload, size_t payload_size, bool mask,
                 std::vector<uint8_t>* out);

// XORs byte i of `data` with byte (i mod 4) of `key`.
void ApplyMask(const uint8_t key[4], uint8_t* data, size_t size);

}  // namespace detail
}  // namespace easywsclient

#endif  // SDK_RUX_WEBSOCKET_WS_FRAME_H_
