/*
 * Checks UTF-8 encoding and decoding for single characters, whole strings and iterator ranges,
 * plus the helpers that count, find and split characters. The encoder replaces values above
 * 0x10FFFF with U+FFFD. The decoder turns a malformed sequence into U+FFFD and moves on by one
 * byte, and the string functions and helpers follow that same rule. Some functions take
 * zero-terminated text and others a length, which decides whether a zero byte ends the text or
 * counts as a character.
 */
#include "common/tarvel/base/utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tarvel {
namespace {

// The returned count sets the length, so code point 0 gives a one-byte string. Four bytes suffice
// because larger values become the three-byte U+FFFD.
std::string Encoded(uint32_t code_point) {
  char bytes[4];
  int count = EncodeUTF8Char(bytes, code_point);
  return std::string(bytes, static_cast<size_t>(count));
}

// The pairs 0x7F/0x80, 0x7FF/0x800 and 0xFFFF/0x10000 sit on both sides of a change in length. The
// three functions must agree, including on the length of the replacement character.
TEST(EncodeUTF8CharTest, Boundaries) {
  struct Case {
    uint32_t code_point;
    std::string bytes;
  } cases[] = {
      {0x0, std::string(1, '\0')},
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xD800, "\xED\xA0\x80"},  // surrogates are encoded like any other value
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, "\xEF\xBF\xBD"},
      {0xFFFFFFFF, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encoded(c.code_point), c.bytes) << std::hex << c.code_point;
    EXPECT_EQ(UTF8EncodedLength(c.code_point), static_cast<int>(c.bytes.size()))
        << std::hex << c.code_point;
    EXPECT_EQ(CodePointToUTF8(c.code_point), c.bytes);
  }
}

// A good sequence joins the payload bits: E2 82 AC is 2<<12 | 2<<6 | 0x2C = 0x20AC. The decoder
// accepts four-byte values up to 0x1FFFFF, though the encoder would replace those above 0x10FFFF.
// Empty text reads its terminator as code point 0 and consumes 1, so callers must check for the
// end themselves.
TEST(DecodeUTF8CharTest, WellFormedAndMalformedSequences) {
  struct Case {
    std::string bytes;
    int code_point;
    int consumed;
  } cases[] = {
      {"A", 0x41, 1},
      {"", 0, 1},
      {"\xC2\x80", 0x80, 2},
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xED\xA0\x80", 0xD800, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x90\x80\x80", 0x110000, 4},
      {"\xF7\xBF\xBF\xBF", 0x1FFFFF, 4},
      {"\xC0\x80", 0xFFFD, 1},          // over-long two-byte form
      {"\xC1\xBF", 0xFFFD, 1},          // over-long two-byte form
      {"\xE0\x9F\xBF", 0xFFFD, 1},      // over-long three-byte form
      {"\xF0\x8F\xBF\xBF", 0xFFFD, 1},  // over-long four-byte form
      {"\x80", 0xFFFD, 1},              // lone continuation byte
      {"\xBF\x80", 0xFFFD, 1},          // continuation byte first
      {"\xC2", 0xFFFD, 1},              // missing continuation at the end
      {"\xC2\x41", 0xFFFD, 1},          // missing continuation
      {"\xE2\x82", 0xFFFD, 1},          // cut-off three-byte form
      {"\xE2\x82\x41", 0xFFFD, 1},
      {"\xF0\x9F\x98", 0xFFFD, 1},          // cut-off four-byte form
      {"\xF8\x88\x80\x80\x80", 0xFFFD, 1},  // five-byte lead
      {"\xFF", 0xFFFD, 1},
  };
  for (const Case& c : cases) {
    // Starts at a value that no case expects, so a result that was not written is noticed.
    int code_point = -1;
    EXPECT_EQ(DecodeUTF8Char(&code_point, c.bytes.c_str()), c.consumed) << c.bytes;
    EXPECT_EQ(code_point, c.code_point) << c.bytes;
  }
}

// The range includes zero and the surrogates. ASSERT stops at the first mismatch instead of
// reporting over a million.
TEST(Utf8Test, RoundTripOfEveryCodePoint) {
  std::vector<int> all;
  for (int c = 0; c <= 0x10FFFF; ++c) all.push_back(c);
  std::string text;
  ASSERT_TRUE(CodePointsToUTF8(all, &text));
  std::vector<int> decoded;
  ASSERT_TRUE(UTF8ToCodePoints(text, &decoded));
  ASSERT_EQ(decoded.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(decoded[i], all[i]) << std::hex << all[i];
  }
  // The zero-terminated decoder agrees one character at a time (from U+0001).
  const char* p = text.c_str() + 1;
  for (int c = 1; c <= 0x10FFFF; ++c) {
    int code_point;
    int consumed = DecodeUTF8Char(&code_point, p);
    ASSERT_EQ(code_point, c);
    ASSERT_EQ(consumed, UTF8EncodedLength(static_cast<uint32_t>(c)));
    // A wrong count would put the pointer out of step, so each round also depends on the ones
    // before.
    p += consumed;
  }
}

TEST(UTF8ToCodePointsTest, InvalidByteBecomesReplacement) {
  // The old elements show that the output is replaced, not appended to.
  std::vector<int> code_points = {7, 7};
  ASSERT_TRUE(UTF8ToCodePoints(std::string("\x41\xFF\x42"), &code_points));
  EXPECT_EQ(code_points, (std::vector<int>{0x41, 0xFFFD, 0x42}));
}

TEST(UTF8ToCodePointsTest, DecodesWithinTheGivenLength) {
  // "\xE2\x82\xAC" cut to two bytes: nothing past the length is read, so the
  // cut sequence is malformed byte by byte.
  const char text[] = "\xE2\x82\xAC";
  std::vector<int> code_points;
  ASSERT_TRUE(UTF8ToCodePoints(text, 2, &code_points));
  // E2 fails for lack of a third byte and consumes one byte; 82 is then a lone continuation byte
  // and fails by itself.
  EXPECT_EQ(code_points, (std::vector<int>{0xFFFD, 0xFFFD}));
  ASSERT_TRUE(UTF8ToCodePoints(text, 3, &code_points));
  EXPECT_EQ(code_points, (std::vector<int>{0x20AC}));
  // Length 0 succeeds and clears the vector, whereas a null pointer is refused and leaves it as it
  // was.
  ASSERT_TRUE(UTF8ToCodePoints(text, 0, &code_points));
  EXPECT_TRUE(code_points.empty());
}

TEST(UTF8ToCodePointsTest, ZeroBytesInsideTheLengthAreCodePoints) {
  std::vector<int> code_points;
  ASSERT_TRUE(UTF8ToCodePoints(std::string("a\0b", 3), &code_points));
  EXPECT_EQ(code_points, (std::vector<int>{'a', 0, 'b'}));
}

TEST(UTF8ToCodePointsTest, NullTextIsRefused) {
  std::vector<int> code_points = {1};
  EXPECT_FALSE(UTF8ToCodePoints(nullptr, 3, &code_points));
  EXPECT_EQ(code_points, std::vector<int>{1});
}

// Unlike decoding, encoding nothing returns false and does not clear the output.
TEST(CodePointsToUTF8Test, EmptyRangeLeavesOutputAlone) {
  std::vector<int> none;
  std::string text = "kept";
  EXPECT_FALSE(CodePointsToUTF8(none.begin(), none.end(), &text));
  EXPECT_FALSE(CodePointsToUTF8(none, &text));
  EXPECT_EQ(text, "kept");
}

// The range starts at the second element, so 0x4F60 is absent from the result. -1 is no code point
// and comes out as EF BF BD.
TEST(CodePointsToUTF8Test, SubRangeReplacesOutput) {
  std::vector<int> code_points = {0x4F60, 0x597D, 0x41, -1};
  std::string text = "old";
  ASSERT_TRUE(CodePointsToUTF8(code_points.begin() + 1, code_points.end(), &text));
  EXPECT_EQ(text,
            "\xE5\xA5\xBD"
            "A\xEF\xBF\xBD");
}

// The lead byte tells how many bytes are needed, from 1 to 4. Zero and negative lengths are
// incomplete even for ASCII.
TEST(IsCompleteUTF8CharTest, LengthAgainstLeadByte) {
  EXPECT_FALSE(IsCompleteUTF8Char("A", 0));
  EXPECT_FALSE(IsCompleteUTF8Char("A", -1));
  EXPECT_TRUE(IsCompleteUTF8Char("A", 1));
  EXPECT_FALSE(IsCompleteUTF8Char("\xC2\x80", 1));
  EXPECT_TRUE(IsCompleteUTF8Char("\xC2\x80", 2));
  EXPECT_FALSE(IsCompleteUTF8Char("\xE2\x82\xAC", 2));
  EXPECT_TRUE(IsCompleteUTF8Char("\xE2\x82\xAC", 3));
  EXPECT_FALSE(IsCompleteUTF8Char("\xF0\x9F\x98\x80", 3));
  EXPECT_TRUE(IsCompleteUTF8Char("\xF0\x9F\x98\x80", 4));
}

TEST(Utf8Test, CountFindSplitAndFirst) {
  // Byte offsets: a at 0, a three-byte character at 1, the invalid FF at 4, b at 5 and a four-byte
  // character at 6. FF counts as one character, which makes 5.
  const std::string text =
      "a\xE4\xBD\xA0\xFF"
      "b\xF0\x9F\x98\x80";
  EXPECT_EQ(UTF8CharCount(text.c_str()), 5u);
  EXPECT_EQ(UTF8CharCount(""), 0u);

  EXPECT_EQ(FindUTF8Char(text.c_str(), 'b'), text.c_str() + 5);
  EXPECT_EQ(FindUTF8Char(text.c_str(), 0x4F60), text.c_str() + 1);
  EXPECT_EQ(FindUTF8Char(text.c_str(), 0x1F600), text.c_str() + 6);
  // The invalid byte decodes to U+FFFD, so a search for U+FFFD finds it.
  EXPECT_EQ(FindUTF8Char(text.c_str(), 0xFFFD), text.c_str() + 4);
  EXPECT_EQ(FindUTF8Char(text.c_str(), 'z'), nullptr);
  EXPECT_EQ(FindUTF8Char(text.c_str(), 0x597D), nullptr);
  // -1 is not turned into U+FFFD for the search, or it would match at offset 4.
  EXPECT_EQ(FindUTF8Char(text.c_str(), -1), nullptr);

  std::vector<std::string> chars = {"old"};
  // Splitting ends at the embedded zero, so "c" is not returned. The invalid byte is kept as it
  // is, not replaced.
  ASSERT_TRUE(SplitUTF8Chars(text + std::string("\0c", 2), &chars));
  EXPECT_EQ(chars,
            (std::vector<std::string>{"a", "\xE4\xBD\xA0", "\xFF", "b", "\xF0\x9F\x98\x80"}));

  EXPECT_EQ(FirstCodePoint("\xE2\x82\xAC"
                           "x"),
            0x20AC);
  EXPECT_EQ(FirstCodePoint(""), 0);
}

}  // namespace
}  // namespace tarvel
