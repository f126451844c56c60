/*
 * Checks varints, fixed-width integers and length-prefixed strings by writing known byte sequences
 * and reading them back. Writers come in three forms, for appending to a string, storing in a
 * buffer and writing to a stream, and must agree byte for byte. Parse functions take a pointer and
 * an end and return the position after the value, or null on failure; Consume functions advance a
 * StringPiece and return a bool.
 */
#include "common/tarvel/util/encode/varint.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace tarvel {
namespace {

// Takes ints because values above 127 would be a narrowing error in a list of signed chars.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes += static_cast<char>(value);
  return bytes;
}

// A varint holds seven bits per byte, lowest first, with the top bit set when more follow: 300 is
// 0x2C with the top bit, AC, and then 300 >> 7 = 2. The remaining rows sit at the edges of one
// byte, 32 bits and 64 bits.
TEST(VarintTest, EncodesTheTableExactlyAndReadsItBack) {
  const struct {
    uint64_t value;
    std::string bytes;
  } cases[] = {
      {0, Bytes({0x00})},
      {127, Bytes({0x7F})},
      {128, Bytes({0x80, 0x01})},
      {300, Bytes({0xAC, 0x02})},
      {UINT32_MAX, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      {UINT64_MAX, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The leading x must survive, as the function appends.
    std::string out = "x";
    AppendVarint64(&out, c.value);
    EXPECT_EQ(out, "x" + c.bytes);
    EXPECT_EQ(VarintSize(c.value), static_cast<int>(c.bytes.size()));
    char buffer[kMaxVarint64Bytes];
    EXPECT_EQ(StoreVarint64(buffer, c.value) - buffer, static_cast<long>(c.bytes.size()));
    EXPECT_EQ(std::string(buffer, c.bytes.size()), c.bytes);
    std::ostringstream stream;
    WriteVarint64(&stream, c.value);
    EXPECT_EQ(stream.str(), c.bytes);

    uint64_t value64 = 0;
    const char* end = c.bytes.data() + c.bytes.size();
    EXPECT_EQ(ParseVarint64(c.bytes.data(), end, &value64), end);
    EXPECT_EQ(value64, c.value);
    StringPiece input(c.bytes);
    ASSERT_TRUE(ConsumeVarint64(&input, &value64));
    EXPECT_TRUE(input.empty());

    // The 32-bit functions are compared only for values they can hold.
    if (c.value > UINT32_MAX) continue;
    std::string out32;
    AppendVarint32(&out32, static_cast<uint32_t>(c.value));
    EXPECT_EQ(out32, c.bytes);
    std::ostringstream stream32;
    WriteVarint32(&stream32, static_cast<uint32_t>(c.value));
    EXPECT_EQ(stream32.str(), c.bytes);
    uint32_t value32 = 0;
    EXPECT_EQ(ParseVarint32(c.bytes.data(), end, &value32), end);
    EXPECT_EQ(value32, c.value);
  }
}

TEST(VarintTest, RefusesOverlongAndCutVarints) {
  // A 32-bit varint may take five bytes, and here the fifth still says that more follow.
  const std::string six = Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x01});
  uint32_t value32 = 7;
  EXPECT_EQ(ParseVarint32(six.data(), six.data() + six.size(), &value32), nullptr);
  const std::string cut = Bytes({0x80, 0x05});
  // The end lies after the first byte, whose top bit asks for another. The 7 is still there
  // afterwards, so failure leaves the output alone.
  EXPECT_EQ(ParseVarint32(cut.data(), cut.data() + 1, &value32), nullptr);
  EXPECT_EQ(value32, 7u);
  uint64_t value64 = 0;
  // Ten bytes, the longest a 64-bit varint may be, and none of them ends the number.
  const std::string eleven(10, '\x80');
  EXPECT_EQ(ParseVarint64(eleven.data(), eleven.data() + eleven.size(), &value64), nullptr);

  StringPiece input(six);
  EXPECT_FALSE(ConsumeVarint32(&input, &value32));
  // The failed call must not consume part of the input.
  EXPECT_EQ(input.size(), six.size());

  // The fifth byte of a uint32 carries 4 bits; the rest are dropped.
  const std::string wide = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
  EXPECT_EQ(ParseVarint32(wide.data(), wide.data() + wide.size(), &value32),
            wide.data() + wide.size());
  EXPECT_EQ(value32, UINT32_MAX);
}

TEST(VarintTest, FixedWidthIsLittleEndian) {
  std::string out;
  AppendFixed32(&out, 0x04030201);
  AppendFixed64(&out, 0x0C0B0A0908070605);
  // The lowest byte comes first, so 0x04030201 is stored as 1, 2, 3, 4.
  EXPECT_EQ(out, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  char buffer[12];
  StoreFixed32(buffer, 0x04030201);
  StoreFixed64(buffer + 4, 0x0C0B0A0908070605);
  EXPECT_EQ(std::string(buffer, 12), out);
}

TEST(VarintTest, LengthPrefixedPieces) {
  std::string out;
  AppendLengthPrefixed(&out, "abc");
  AppendLengthPrefixed(&out, "");
  AppendLengthPrefixed(&out, std::string(200, 'z'));
  EXPECT_EQ(out.substr(0, 5), Bytes({3, 'a', 'b', 'c', 0}));
  // 200 is 72 + 128, so its length takes two bytes: 72 with the top bit is C8, then 01.
  EXPECT_EQ(out.substr(5, 2), Bytes({0xC8, 0x01}));

  StringPiece input(out), piece;
  ASSERT_TRUE(ConsumeLengthPrefixed(&input, &piece));
  EXPECT_EQ(piece, "abc");
  ASSERT_TRUE(ConsumeLengthPrefixed(&input, &piece));
  EXPECT_EQ(piece, "");
  ASSERT_TRUE(ConsumeLengthPrefixed(&input, &piece));
  EXPECT_EQ(piece, std::string(200, 'z'));
  EXPECT_TRUE(input.empty());

  const char* end = out.data() + out.size();
  // One length byte and three of body put the next piece at offset 4.
  EXPECT_EQ(ParseLengthPrefixed(out.data(), end, &piece), out.data() + 4);
  EXPECT_EQ(piece, "abc");
  // Cutting a single byte from the body is enough to fail: here "abc" has two bytes left, and
  // below 199 of 200 remain.
  EXPECT_EQ(ParseLengthPrefixed(out.data(), out.data() + 3, &piece), nullptr);
  EXPECT_EQ(ParseLengthPrefixed(out.data() + 5, end - 1, &piece), nullptr);
}

// The length says 5 but three bytes follow. The length is consumed all the same, unlike a failed
// varint, which leaves the input whole, so a caller can't simply retry on the same input.
TEST(VarintTest, ShortBodyLeavesThePiecePastTheLength) {
  const std::string bytes = Bytes({0x05, 'a', 'b', 'c'});
  StringPiece input(bytes), piece("untouched");
  EXPECT_FALSE(ConsumeLengthPrefixed(&input, &piece));
  EXPECT_EQ(input, "abc");
  EXPECT_EQ(piece, "untouched");
  EXPECT_EQ(ParseLengthPrefixed(bytes.data(), bytes.data() + bytes.size(), &piece), nullptr);
}

}  // namespace
}  // namespace tarvel
