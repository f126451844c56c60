/*
 * Covers form-style URL escaping, where a space becomes '+' and other reserved bytes become %XX.
 * The component functions work on std::string, while the buffer functions write zero-terminated
 * text into a caller's array and return its length. Input is read as zero-terminated in both
 * directions, and a malformed escape decodes to '?' instead of failing.
 */
#include "common/tarvel/base/url_escape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tarvel {
namespace {

struct EscapeCase {
  std::string raw;
  std::string escaped;
};

TEST(UrlEncodeComponentTest, EscapesQueryValues) {
  // Escaping goes byte by byte with upper-case hex digits, so one three-byte UTF-8 character turns
  // into nine characters.
  const EscapeCase cases[] = {
      {"a b&c=d", "a+b%26c%3Dd"}, {"\xE4\xBD\xA0", "%E4%BD%A0"},
      {"-_.!~*'()", "-_.!~*'()"}, {"", ""},
      {"AZaz09", "AZaz09"},       {"/?#%+\x01\x7F\x80\xFF", "%2F%3F%23%25%2B%01%7F%80%FF"},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(UrlEncodeComponent(c.raw), c.escaped) << c.raw;
}

TEST(UrlEncodeComponentTest, StopsAtZeroByte) {
  EXPECT_EQ(UrlEncodeComponent(std::string("a b\0c d", 7)), "a+b");
}

TEST(UrlEncodeComponentTest, EscapesLongTextsWhole) {
  // Longer than the stack buffer: every byte escaped takes the heap path.
  std::string raw(100, '\xC3');
  // 100 input bytes grow to 300 characters.
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "%C3";
  EXPECT_EQ(UrlEncodeComponent(raw), expected);
  EXPECT_EQ(UrlDecodeComponent(expected), raw);
}

// Writing goes on only while four bytes are free, three for an escape and one for the zero. With
// capacity 10 it therefore stops once 6 or more are written. In "abcde&&&" five letters leave room
// for one %26, giving 8; the zero lands at index 8 and index 9 stays untouched.
TEST(UrlEncodeBufferTest, LeavesRoomForOneEscapeAndTheZero) {
  char output[16];
  std::memset(output, 'x', sizeof(output));
  // Capacity 10 stops once 6 bytes are written.
  EXPECT_EQ(UrlEncodeBuffer("abcdefgh", output, 10), 6);
  EXPECT_STREQ(output, "abcdef");
  EXPECT_EQ(UrlEncodeBuffer("abcde&&&", output, 10), 8);
  EXPECT_STREQ(output, "abcde%26");
  EXPECT_EQ(output[9], 'x');
}

// Capacity 0 leaves no room even for the zero, so nothing is written. Capacity 4 is full by the
// four-byte rule at the start and gets just the zero.
TEST(UrlEncodeBufferTest, TinyCapacities) {
  char output[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(UrlEncodeBuffer("abc", output, 0), 0);
  EXPECT_EQ(output[0], 'x');
  EXPECT_EQ(UrlEncodeBuffer("abc", output, 4), 0);
  EXPECT_STREQ(output, "");
}

TEST(UrlDecodeComponentTest, Unescapes) {
  const EscapeCase cases[] = {
      {"a b&c", "a+b%26c"}, {"AB", "%41%42"}, {"\xE4\xBD\xA0", "%e4%bd%a0"}, {"", ""},
      {"plain", "plain"},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(UrlDecodeComponent(c.escaped), c.raw) << c.escaped;
}

// Since decoding resumes right after the bad percent sign, "%%41" gives '?' and then a valid %41,
// and the plus in "%+" still becomes a space.
TEST(UrlDecodeComponentTest, BadEscapeBecomesQuestionMarkAndOnlyThePercentIsConsumed) {
  const EscapeCase cases[] = {
      {"?4", "%4"},   {"?zz1", "%zz1"}, {"?", "%"},   {"a?", "a%"},
      {"?4g", "%4g"}, {"?A", "%%41"},   {"??", "%%"}, {"? ", "%+"},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(UrlDecodeComponent(c.escaped), c.raw) << c.escaped;
}

TEST(UrlDecodeComponentTest, StopsAtZeroByteButKeepsDecodedZeros) {
  EXPECT_EQ(UrlDecodeComponent(std::string("a+\0b", 4)), "a ");
  // A zero produced by %00 is data, so the expected string needs its length spelled out.
  EXPECT_EQ(UrlDecodeComponent("a%00b"), std::string("a\0b", 3));
}

TEST(UrlDecodeBufferTest, ReturnsLengthBeforeZero) {
  // The cut escape at the end yields '?' and '4', so the length is A, space, ?, 4.
  char output[16];
  EXPECT_EQ(UrlDecodeBuffer("%41+%4", output), 4);
  EXPECT_STREQ(output, "A ?4");
}

TEST(UrlEscapeTest, RoundTripOfEveryByte) {
  std::string raw;
  // Starts at 1 because the encoder stops at a zero byte.
  for (int b = 1; b < 256; ++b) raw.push_back(static_cast<char>(b));
  EXPECT_EQ(UrlDecodeComponent(UrlEncodeComponent(raw)), raw);
}

// Both digits must be hex, in either case. -1 lies outside 0 to 255, so it can't be mistaken for a
// value.
TEST(HexPairValueTest, Values) {
  EXPECT_EQ(HexPairValue("7f"), 127);
  EXPECT_EQ(HexPairValue("7F"), 127);
  EXPECT_EQ(HexPairValue("00"), 0);
  EXPECT_EQ(HexPairValue("fF"), 255);
  EXPECT_EQ(HexPairValue("7g"), -1);
  EXPECT_EQ(HexPairValue("g7"), -1);
  EXPECT_EQ(HexPairValue("7"), -1);
  EXPECT_EQ(HexPairValue(""), -1);  // the terminator is not read past
}

}  // namespace
}  // namespace tarvel
