/*
 * Checks the parsing, splitting, trimming and classifying of texts, mostly through tables of
 * inputs and expected results. Output variables are preset to a recognisable value such as 99, 7
 * or "stale" before each call. That shows which functions leave the output alone on failure, as
 * the number conversions do, and which replace what was there, as the splitting functions do.
 */
#include "common/tarvel/util/text_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kaldi {
namespace {

using Strings = std::vector<std::string>;

// Converts `text` into a variable preset to `untouched`; gives the variable's
// value and the result.
template <typename T>
std::pair<bool, T> Integer(const std::string& text, T untouched = 99) {
  T value = untouched;
  bool ok = StringToInteger(text, &value);
  return {ok, value};
}

TEST(TextUtilsTest, StringToIntegerAtTheLimitsOfEachType) {
  // Blanks around the number are allowed, but the rest must be one decimal integer that fits the
  // type. Rows that fail expect 99, the preset, so a failed conversion must not write.
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } int32_cases[] = {
      {" 42 ", true, 42},
      {"+7", true, 7},
      {"\t-3\n", true, -3},
      {"42x", false, 99},
      {"", false, 99},
      {"   ", false, 99},
      {"2147483647", true, 2147483647},
      {"2147483648", false, 99},
      {"-2147483648", true, INT32_MIN},
      {"-2147483649", false, 99},
      {"0x10", false, 99},
      {"1.0", false, 99},
  };
  for (const Case& c : int32_cases) {
    EXPECT_EQ(Integer<int32_t>(c.text), std::make_pair(c.ok, c.value)) << "'" << c.text << "'";
  }
  // The explicit length keeps the zero byte in the string; from the bare literal it would end at
  // "4" and convert. Text after the digits is refused even when it is a zero byte.
  EXPECT_EQ(Integer<int32_t>(std::string("4\0", 2)), std::make_pair(false, 99));

  // A minus sign must be refused outright, since strtoull would accept "-1" and wrap it to the
  // largest value.
  EXPECT_EQ(Integer<uint32_t>("-1"), std::make_pair(false, 99u));
  EXPECT_EQ(Integer<uint32_t>("4294967295"), std::make_pair(true, 4294967295u));
  EXPECT_EQ(Integer<uint32_t>("4294967296"), std::make_pair(false, 99u));
  EXPECT_EQ(Integer<uint64_t>("-1"), std::make_pair(false, uint64_t{99}));
  EXPECT_EQ(Integer<uint64_t>("9223372036854775807"),
            std::make_pair(true, uint64_t{9223372036854775807u}));
  // For uint64_t the limit is that of a signed 64-bit integer, 2^63 - 1, so this value is refused
  // although the type could hold it.
  EXPECT_EQ(Integer<uint64_t>("9223372036854775808"), std::make_pair(false, uint64_t{99}));
}

TEST(TextUtilsTest, StringToRealAcceptsWhatStrtodAccepts) {
  // A number too large for double is refused, while a written "inf" is accepted. Failures keep the
  // preset 7.
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {{"1.5 ", true, 1.5}, {" -2e3", true, -2000}, {"1.5f", false, 7},
               {"1e999", false, 7}, {"", false, 7},         {"inf", true, INFINITY}};
  for (const Case& c : cases) {
    double d = 7;
    EXPECT_EQ(StringToReal(c.text, &d), c.ok) << c.text;
    EXPECT_EQ(d, c.value) << c.text;
  }
  double nan = 0;
  EXPECT_TRUE(StringToReal("nan", &nan));
  // NaN differs even from itself, so the table's equality check could not cover it.
  EXPECT_TRUE(std::isnan(nan));
  float f = 0;
  EXPECT_TRUE(StringToReal("0.25", &f));
  EXPECT_EQ(f, 0.25f);
}

TEST(TextUtilsTest, SplitByDelimiters) {
  // The delimiters are a set of single characters: " ;" splits at either one. Empty text is one
  // empty piece, or none when empty pieces are omitted, and without delimiters the text stays
  // whole.
  struct Case {
    const char* text;
    const char* delimiters;
    bool omit_empty;
    Strings expected;
  } cases[] = {
      {"a,,b", ",", false, {"a", "", "b"}},
      {"a,,b", ",", true, {"a", "b"}},
      {"", ",", false, {""}},
      {"", ",", true, {}},
      {",a", ",", true, {"a"}},
      {"a,", ",", false, {"a", ""}},
      {"a b;c", " ;", false, {"a", "b", "c"}},
      {"abc", "", false, {"abc"}},
  };
  for (const Case& c : cases) {
    Strings out = {"stale"};
    SplitByDelimiters(c.text, c.delimiters, c.omit_empty, &out);
    EXPECT_EQ(out, c.expected) << "'" << c.text << "' omit=" << c.omit_empty;
  }
}

TEST(TextUtilsTest, TrimAndSplitOnFirstWhitespace) {
  // Just the ends are trimmed; the line break between x and y stays.
  std::string text = " \t\nx y\n\t ";
  TrimWhitespace(&text);
  EXPECT_EQ(text, "x y");
  text = " \t\r\f\v\n";
  TrimWhitespace(&text);
  EXPECT_EQ(text, "");

  struct Case {
    const char* text;
    const char* first;
    const char* rest;
  } cases[] = {{"  ab  cd ef  ", "ab", "cd ef"},
               {"ab", "ab", ""},
               {"ab   ", "ab", ""},
               {" \t ", "", ""},
               {"", "", ""},
               {"a\tb", "a", "b"}};
  for (const Case& c : cases) {
    // Both outputs are overwritten even when there is nothing to put in them. The rest loses its
    // outer blanks but keeps inner ones, as in "cd ef".
    std::string first = "stale", rest = "stale";
    SplitOnFirstWhitespace(c.text, &first, &rest);
    EXPECT_EQ(first, c.first) << "'" << c.text << "'";
    EXPECT_EQ(rest, c.rest) << "'" << c.text << "'";
  }
}

TEST(TextUtilsTest, TokenAndSingleLineTexts) {
  // The two checks are independent: an empty text or "a b" is a single line but no token, and the
  // UTF-8 text is a token but no single line.
  struct Case {
    std::string text;
    bool token;
    bool single_line;
  } cases[] = {
      {"", false, true},       {"a b", false, true},
      {"a_b", true, true},     {" a", false, false},
      {"a ", false, false},    {"a\nb", false, false},
      {"a\tb", false, false},  {"\xe4\xbd\xa0\xe5\xa5\xbd", true, false},
      {"a\xff", false, false}, {"a\x01", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsTokenText(c.text), c.token) << "'" << c.text << "'";
    EXPECT_EQ(IsSingleLine(c.text), c.single_line) << "'" << c.text << "'";
  }
}

TEST(TextUtilsTest, SplitToRealsStopsAtTheFirstBadPiece) {
  std::vector<float> floats = {5};
  EXPECT_TRUE(SplitToReals("", " ", false, &floats));
  EXPECT_TRUE(floats.empty());
  EXPECT_FALSE(SplitToReals("1 2 x 4", " ", false, &floats));
  // The vector is sized for all four pieces first. Conversion stops at "x", so its slot and the
  // one for the valid "4" stay 0.
  EXPECT_EQ(floats, (std::vector<float>{1, 2, 0, 0}));
  std::vector<double> doubles;
  EXPECT_TRUE(SplitToReals("1,, 2.5", ",", true, &doubles));
  EXPECT_EQ(doubles, (std::vector<double>{1, 2.5}));
  // When empty pieces are kept, the one between the commas is not a number and fails the call.
  EXPECT_FALSE(SplitToReals("1,,2", ",", false, &doubles));
}

}  // namespace
}  // namespace kaldi
