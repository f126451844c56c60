/*
 * Encodes outgoing WebSocket frames and decodes the headers of incoming ones. The parser works on
 * whatever bytes have been buffered and reports where the payload starts and how long it is;
 * unmasking that payload is a separate step through ApplyMask. AppendFrame sizes its output with
 * FrameHeaderSize, then writes header, key and payload in place. The state kept between calls is a
 * per-thread pool of masking keys, so threads building frames need no lock for it.
 */
#include "sdk/rux/websocket/ws_frame.h"

#include <cstring>

#include "common/tarvel/base/random_bytes.h"

namespace easywsclient {
namespace detail {

namespace {

// Masking keys come from the strong source in blocks, so that an audio frame
// costs no system call of its own; every key is handed out once.
class MaskKeyPool {
 public:
  void Next(uint8_t key[4]) {
    // The pool starts out as used up, so the first call fills it. 256 is a multiple of 4, so the
    // equality test is hit exactly after 64 keys.
    if (used_ == sizeof(bytes_)) {
      if (!tarvel::FillRandomBytes(bytes_, sizeof(bytes_))) std::memset(bytes_, 0, sizeof(bytes_));
      used_ = 0;
    }
    std::memcpy(key, bytes_ + used_, 4);
    used_ += 4;
  }

 private:
  uint8_t bytes_[256];
  size_t used_ = sizeof(bytes_);
};

thread_local MaskKeyPool mask_keys;

}  // namespace

HeaderStatus ParseFrameHeader(const uint8_t* data, size_t size, FrameHeader* header) {
  if (size < 2) return HeaderStatus::kIncomplete;
  header->fin = (data[0] & 0x80) != 0;
  header->opcode = data[0] & 0x0F;
  header->masked = (data[1] & 0x80) != 0;
  const uint8_t short_length = data[1] & 0x7F;
  // A second byte of 0xFE means masked with length code 126, so 2 + 2 + 4 = 8 bytes are needed.
  size_t needed =
      2 + (short_length == 126 ? 2 : 0) + (short_length == 127 ? 8 : 0) + (header->masked ? 4 : 0);
  if (size < needed) return HeaderStatus::kIncomplete;
  uint64_t length = short_length;
  size_t offset = 2;
  if (short_length == 126) {
    length = static_cast<uint64_t>(data[2]) << 8 | data[3];
    offset = 4;
  } else if (short_length == 127) {
    length = 0;
    for (int i = 0; i < 8; ++i) length = length << 8 | data[2 + i];
    offset = 10;
  }
  // Tested before the sizes are stored, so header_size and payload_size are set only on kComplete.
  if (length > kMaxFramePayload) return HeaderStatus::kTooLarge;
  if (header->masked) {
    std::memcpy(header->mask_key, data + offset, 4);
    offset += 4;
  }
  header->header_size = offset;
  header->payload_size = length;
  return HeaderStatus::kComplete;
}

size_t FrameHeaderSize(size_t payload_size, bool masked) {
  size_t size = 2;
  if (payload_size >= 126) size += 2;
  if (payload_size >= 65536) size += 6;
  if (masked) size += 4;
  return size;
}

void AppendFrame(uint8_t opcode, const uint8_t* payload, size_t payload_size, bool mask,
                 std::vector<uint8_t>* out) {
  // Kept as an offset because resize may move the buffer; for the same reason `payload` must not
  // point into `out`.
  const size_t start = out->size();
  out->resize(start + FrameHeaderSize(payload_size, mask) + payload_size);
  uint8_t* header = out->data() + start;
  header[0] = static_cast<uint8_t>(0x80 | opcode);
  const uint8_t mask_bit = mask ? 0x80 : 0;
  size_t offset;
  if (payload_size < 126) {
    header[1] = static_cast<uint8_t>(mask_bit | payload_size);
    offset = 2;
  } else if (payload_size < 65536) {
    header[1] = mask_bit | 126;
    header[2] = static_cast<uint8_t>(payload_size >> 8);
    header[3] = static_cast<uint8_t>(payload_size);
    offset = 4;
  } else {
    header[1] = mask_bit | 127;
    const uint64_t length = payload_size;
    for (int i = 0; i < 8; ++i) header[2 + i] = static_cast<uint8_t>(length >> (56 - 8 * i));
    offset = 10;
  }
  uint8_t key[4] = {0, 0, 0, 0};
  if (mask) {
    mask_keys.Next(key);
    std::memcpy(header + offset, key, sizeof(key));
    offset += sizeof(key);
  }
  uint8_t* body = header + offset;
  if (payload_size > 0) std::memcpy(body, payload, payload_size);
  if (mask) ApplyMask(key, body, payload_size);
}

void ApplyMask(const uint8_t key[4], uint8_t* data, size_t size) {
  // XOR is its own inverse, so one routine masks and unmasks. `data` must begin at a payload
  // offset divisible by 4.
  for (size_t i = 0; i < size; ++i) data[i] ^= key[i & 3];
}

}  // namespace detail
}  // namespace easywsclient
