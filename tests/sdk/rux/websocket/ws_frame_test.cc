/*
 * Checks the frame writer, the header parser and the masking step against each other: frames built
 * by AppendFrame are read back with ParseFrameHeader and unmasked with ApplyMask, at payload sizes
 * on both sides of each change in header length. Hand-written byte sequences then cover lengths at
 * and past the 16 MiB cap and a header cut short. No socket is involved.
 */
#include "sdk/rux/websocket/ws_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace easywsclient {
namespace detail {
namespace {

TEST(WsFrameTest, HeaderFormsAndMaskingRoundTrip) {
  const struct {
    size_t size;
    // Bytes before any mask key: 2 for payloads up to 125, 4 with a 16-bit length up to 65535, 10
    // with a 64-bit length above that.
    size_t header;
  } cases[] = {{0, 2}, {125, 2}, {126, 4}, {65535, 4}, {65536, 10}, {200000, 10}};
  for (const auto& c : cases) {
    for (bool mask : {false, true}) {
      std::vector<uint8_t> payload(c.size);
      for (size_t i = 0; i < c.size; ++i) payload[i] = static_cast<uint8_t>(i * 7);
      std::vector<uint8_t> out = {0xEE};  // frames are appended
      AppendFrame(kBinary, payload.data(), payload.size(), mask, &out);
      // A mask key adds 4 bytes. A masked payload of 126 has a header of 4 + 4 = 8, so out holds 1
      // + 8 + 126 = 135 bytes.
      const size_t header_size = c.header + (mask ? 4 : 0);
      ASSERT_EQ(out.size(), 1 + header_size + c.size);
      EXPECT_EQ(FrameHeaderSize(c.size, mask), header_size);

      FrameHeader header;
      ASSERT_EQ(ParseFrameHeader(out.data() + 1, out.size() - 1, &header), HeaderStatus::kComplete);
      EXPECT_TRUE(header.fin);
      EXPECT_EQ(header.opcode, kBinary);
      EXPECT_EQ(header.masked, mask);
      EXPECT_EQ(header.header_size, header_size);
      EXPECT_EQ(header.payload_size, c.size);
      uint8_t* body = out.data() + 1 + header_size;
      if (mask) ApplyMask(header.mask_key, body, c.size);
      EXPECT_TRUE(std::equal(payload.begin(), payload.end(), body)) << c.size;
      // One byte short of the full header must ask for more input instead of yielding a partial
      // result.
      EXPECT_EQ(ParseFrameHeader(out.data() + 1, header_size - 1, &header),
                HeaderStatus::kIncomplete);
    }
  }
}

TEST(WsFrameTest, MaskingKeysDifferBetweenFrames) {
  std::vector<uint8_t> first, second;
  const uint8_t payload[4] = {0, 0, 0, 0};
  // A 4-byte payload has a 2-byte header, so the mask key sits at offsets 2 to 5, the range
  // compared below.
  AppendFrame(kText, payload, 4, true, &first);
  AppendFrame(kText, payload, 4, true, &second);
  // Equal 32-bit keys twice in a row have odds of one in 2^32.
  EXPECT_FALSE(std::equal(first.begin() + 2, first.begin() + 6, second.begin() + 2));
}

// The 64-bit length is big-endian, so 0, 0, 0, 0, 1, 0, 0, 0 is 1 << 24 = 16777216. The row of
// 0xFF bytes would wrap to a small number if a header size were added before the cap is checked.
TEST(WsFrameTest, RefusesLengthsAboveTheCapWithoutOverflow) {
  const struct {
    std::vector<uint8_t> bytes;
    HeaderStatus status;
  } cases[] = {
      {{0x82, 127, 0, 0, 0, 0, 1, 0, 0, 0}, HeaderStatus::kComplete},  // exactly 16 MiB
      {{0x82, 127, 0, 0, 0, 0, 1, 0, 0, 1}, HeaderStatus::kTooLarge},  // one byte more
      {{0x82, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 5, 1, 2, 3, 4}, HeaderStatus::kTooLarge},
      {{0x82, 127, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, HeaderStatus::kTooLarge},
      {{0x82, 127, 0, 0, 0}, HeaderStatus::kIncomplete},
  };
  for (const auto& c : cases) {
    FrameHeader header;
    EXPECT_EQ(ParseFrameHeader(c.bytes.data(), c.bytes.size(), &header), c.status);
  }
}

}  // namespace
}  // namespace detail
}  // namespace easywsclient
