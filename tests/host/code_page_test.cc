/*
 * Checks the conversions between UTF-8, UTF-16 and the host character set, both in the forms that
 * return strings and in those that fill a caller's buffer. The character set is a setting that
 * outlasts a test, so cases that need another one hold a CharsetScope, whose destructor puts UTF-8
 * back. Two table-driven suites cover text that survives both directions and input that cannot be
 * converted. The plain tests pin down the result of the buffer forms: the units written including
 * the terminator, or 0 for a refusal.
 */
#include "host/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvel {
namespace rux {
namespace {

// Runs a case in one host character set and restores the default after it.
class CharsetScope {
 public:
  explicit CharsetScope(const std::string& charset) { EXPECT_TRUE(SetHostCharset(charset)); }
  ~CharsetScope() { SetHostCharset("UTF-8"); }
};

const std::string kNihaoUtf8 = "\xE4\xBD\xA0\xE5\xA5\xBD";
const std::string kNihaoGbk = "\xC4\xE3\xBA\xC3";
const std::string kReplacementUtf8 = "\xEF\xBF\xBD";

struct TextCase {
  // Becomes the last part of the test's name, so it must be unique within its table and hold only
  // letters, digits and underscores.
  const char* name;
  const char* charset;
  std::string utf8;
  std::string ansi;
};

class CodePageRoundTrip : public ::testing::TestWithParam<TextCase> {};

TEST_P(CodePageRoundTrip, ConvertsBothWays) {
  const TextCase& c = GetParam();
  CharsetScope scope(c.charset);
  EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
  EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8);
}

// EmbeddedZero gives its length of 3 explicitly, because a plain literal would end at the zero
// byte; it holds the string forms to the length and not to a terminator.
INSTANTIATE_TEST_SUITE_P(
    Texts, CodePageRoundTrip,
    ::testing::Values(TextCase{"AsciiUtf8", "UTF-8", "Hello, world 123", "Hello, world 123"},
                      TextCase{"AsciiCp936", "CP936", "Hello, world 123", "Hello, world 123"},
                      TextCase{"NihaoCp936", "CP936", kNihaoUtf8, kNihaoGbk},
                      TextCase{"NihaoUtf8", "UTF-8", kNihaoUtf8, kNihaoUtf8},
                      TextCase{"EmptyCp936", "CP936", "", ""},
                      TextCase{"EmbeddedZero", "CP936", std::string("a\0b", 3),
                               std::string("a\0b", 3)}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

struct OneWayCase {
  const char* name;
  const char* charset;
  bool to_ansi;
  std::string input;
  std::string expected;
};

class CodePageInvalidInput : public ::testing::TestWithParam<OneWayCase> {};

TEST_P(CodePageInvalidInput, ReplacesWhatItCannotConvert) {
  const OneWayCase& c = GetParam();
  CharsetScope scope(c.charset);
  EXPECT_EQ(c.to_ansi ? Utf8ToAnsi(c.input) : AnsiToUtf8(c.input), c.expected);
}

// Going to UTF-8, a bad sequence gives one replacement character per byte: two for the cut E4 BD,
// three for the encoded surrogate. Going to CP936, the four bytes of a valid character that the
// set lacks give a single question mark.
INSTANTIATE_TEST_SUITE_P(
    Bytes, CodePageInvalidInput,
    ::testing::Values(OneWayCase{"StrayByteToUtf8", "UTF-8", true,
                                 "a\xFF"
                                 "b",
                                 "a" + kReplacementUtf8 + "b"},
                      OneWayCase{"StrayByteToGbk", "CP936", true,
                                 "a\xFF"
                                 "b",
                                 "a?b"},
                      OneWayCase{"CutSequenceAtEnd", "UTF-8", false, "x\xE4\xBD",
                                 "x" + kReplacementUtf8 + kReplacementUtf8},
                      OneWayCase{"CutGbkLeadByte", "CP936", false, "\xC4", kReplacementUtf8},
                      OneWayCase{"EncodedSurrogate", "UTF-8", false, "\xED\xA0\x80",
                                 kReplacementUtf8 + kReplacementUtf8 + kReplacementUtf8},
                      OneWayCase{"NotInGbk", "CP936", true, "\xF0\x9F\x98\x80!", "?!"}),
    [](const ::testing::TestParamInfo<OneWayCase>& info) { return info.param.name; });

TEST(CodePageTest, UnknownCharsetIsRefusedAndKeepsTheSetting) {
  EXPECT_FALSE(SetHostCharset("NO-SUCH-CHARSET"));
  EXPECT_EQ(HostCharset(), "UTF-8");
}

TEST(CodePageTest, BufferFormsCountTheTerminator) {
  CharsetScope scope("CP936");
  char16_t wide[8];
  // Two characters and the terminator make 3 units.
  EXPECT_EQ(Utf8ToWide(kNihaoUtf8.c_str(), wide, 8), 3);
  EXPECT_EQ(std::u16string(wide), u"你好");
  EXPECT_EQ(AnsiToWide(kNihaoGbk.c_str(), wide, 8), 3);
  EXPECT_EQ(std::u16string(wide), u"你好");

  char narrow[16];
  // Three bytes per character in UTF-8 give 2 * 3 + 1 = 7; the two-byte GBK codes below give 2 * 2
  // + 1 = 5.
  EXPECT_EQ(WideToUtf8(u"你好", narrow, sizeof narrow), 7);
  EXPECT_EQ(std::string(narrow), kNihaoUtf8);
  EXPECT_EQ(WideToOem(u"你好", narrow, sizeof narrow), 5);
  EXPECT_EQ(std::string(narrow), kNihaoGbk);
  // Empty text still writes its terminator and returns 1, which keeps 0 free to mean a refusal.
  EXPECT_EQ(WideToUtf8(u"", narrow, 1), 1);
  EXPECT_EQ(narrow[0], '\0');
}

TEST(CodePageTest, BufferFormsRefuseWhatDoesNotFit) {
  // The text needs 3 units and 2 are offered; the preset letters show that a refusal leaves the
  // buffer as it was.
  char16_t wide[2] = {u'x', u'y'};
  EXPECT_EQ(Utf8ToWide(kNihaoUtf8.c_str(), wide, 2), 0);
  EXPECT_EQ(wide[0], u'x');
  // One byte short: the text takes 6 bytes and its terminator a seventh.
  char narrow[6] = "abcde";
  EXPECT_EQ(WideToUtf8(u"你好", narrow, 6), 0);
  EXPECT_EQ(std::string(narrow), "abcde");
  EXPECT_EQ(WideToUtf8(u"a", narrow, 0), 0);
  EXPECT_EQ(WideToUtf8(nullptr, narrow, 6), 0);
  EXPECT_EQ(Utf8ToWide("a", nullptr, 6), 0);
}

TEST(CodePageTest, LoneSurrogatesAndPairsFromUtf16) {
  char narrow[16];
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  // The lone surrogate becomes the three-byte replacement character, so 1 + 3 + 1 and the
  // terminator make 6.
  EXPECT_EQ(WideToUtf8(lone, narrow, sizeof narrow), 6);
  EXPECT_EQ(std::string(narrow), "a" + kReplacementUtf8 + "b");
  EXPECT_EQ(WideToUtf8(u"\U0001F600", narrow, sizeof narrow), 5);
  EXPECT_EQ(std::string(narrow), "\xF0\x9F\x98\x80");

  CharsetScope scope("CP936");
  EXPECT_EQ(WideToOem(lone, narrow, sizeof narrow), 4);
  EXPECT_EQ(std::string(narrow), "a?b");
  // The pair counts as one character and gives one question mark, not one for each half.
  EXPECT_EQ(WideToOem(u"\U0001F600", narrow, sizeof narrow), 2);
  EXPECT_EQ(std::string(narrow), "?");
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
