/*
 * Exercises prefix and suffix tests, trimming, replacing and lower-casing on short literal inputs.
 * Trimming and replacing are driven by tables: a case struct holds the arguments beside the
 * expected results, and one test body runs for each entry. The PrintTo overloads are found by
 * gtest through argument-dependent lookup, so they must stay in the namespace of their struct for
 * a failing case to print readably.
 */
#include "common/tarvel/base/string_util.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tarvel {
namespace {

TEST(StartsWithTest, CaseSensitiveAndInsensitive) {
  EXPECT_TRUE(StartsWith("Hello", "hE", false));
  EXPECT_FALSE(StartsWith("Hello", "hE", true));
  EXPECT_TRUE(StartsWith("Hello", "He", true));
  EXPECT_FALSE(StartsWith("He", "Hello", true));
  EXPECT_FALSE(StartsWith("He", "Hello", false));
  EXPECT_TRUE(StartsWith("abc", "", true));
  EXPECT_FALSE(StartsWith("Zebra", "zeb!", false));
  // The length 3 keeps the zero inside both strings. The bytes after it, x and y, differ, so a
  // match shows that comparison ends at the shared zero.
  EXPECT_TRUE(StartsWith(std::string("a\0x", 3), std::string("A\0y", 3), false));  // stops at zero
}

TEST(EndsWithTest, ComparesTheLastBytes) {
  EXPECT_TRUE(EndsWith("file.pcm", ".pcm"));
  EXPECT_FALSE(EndsWith("file.pcm", ".PCM"));
  EXPECT_FALSE(EndsWith("cm", ".pcm"));
  EXPECT_TRUE(EndsWith("x", ""));
}

struct TrimCase {
  std::string text;
  std::string set;
  // A bit mask: 1 asks for the start, 2 for the end, 3 for both and 0 for neither.
  int ends;
  std::string output;
  // The same bits, but for the ends that really lost something: "ab" asked with 3 gives 0.
  int result;
};

void PrintTo(const TrimCase& c, std::ostream* out) {
  *out << "<" << c.text << "> of <" << c.set << "> ends " << c.ends;
}

class TrimAnyOfTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimAnyOfTest, TrimsAndReportsTheEnds) {
  const TrimCase& c = GetParam();
  // The old content must be gone afterwards even when nothing was trimmed.
  std::string output = "stale";
  EXPECT_EQ(TrimAnyOf(c.text, c.set, c.ends, &output), c.result);
  EXPECT_EQ(output, c.output);
}

// The set is a set of characters, not a substring: "xyaxby" with "xy" loses "xy" in front and "y"
// at the back, while the inner x stays. Text made up wholly of set characters reports the ends
// asked for, but empty text reports 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimAnyOfTest,
    ::testing::Values(TrimCase{"  ab  ", " ", 3, "ab", 3}, TrimCase{"  ab  ", " ", 1, "ab  ", 1},
                      TrimCase{"  ab  ", " ", 2, "  ab", 2}, TrimCase{"   ", " ", 2, "", 2},
                      TrimCase{"   ", " ", 3, "", 3}, TrimCase{"", " ", 3, "", 0},
                      TrimCase{"ab", " ", 3, "ab", 0}, TrimCase{"ab ", " ", 0, "ab ", 0},
                      TrimCase{"xyaxby", "xy", 3, "axb", 3}));

TEST(TrimTest, BothEndsAndSpaces) {
  std::string output;
  EXPECT_TRUE(TrimBothEnds("--a-", "-", &output));
  EXPECT_EQ(output, "a");
  EXPECT_TRUE(TrimBothEnds("--", "-", &output));
  EXPECT_EQ(output, "");
  // False means nothing was trimmed, yet the output, empty after the call before, is still
  // written.
  EXPECT_FALSE(TrimBothEnds("a", "-", &output));
  EXPECT_EQ(output, "a");
  EXPECT_EQ(TrimSpaces("\t\n\v\f\r x y \r\n", kTrimBoth, &output), 3);
  EXPECT_EQ(output, "x y");
}

struct ReplaceCase {
  std::string text;
  uint64_t start;
  std::string search;
  std::string replacement;
  std::string first;
  std::string all;
};

void PrintTo(const ReplaceCase& c, std::ostream* out) {
  *out << "<" << c.text << "> from " << c.start << " <" << c.search << "> to <" << c.replacement
       << ">";
}

class ReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceTest, ReplacesFirstOrEveryOccurrence) {
  const ReplaceCase& c = GetParam();
  std::string first = c.text;
  // The text is edited in place, so the two functions get separate copies.
  ReplaceFirst(&first, c.start, c.search, c.replacement);
  EXPECT_EQ(first, c.first);
  std::string all = c.text;
  ReplaceAll(&all, c.start, c.search, c.replacement);
  EXPECT_EQ(all, c.all);
}

// "aaa" becoming "aaaaaa" shows that replaced text is not searched again; otherwise "a" to "aa"
// would never end. Start 2 in "a.b.c" passes over the dot at index 1. A start at or past the end,
// or an empty search text, changes nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ReplaceTest,
                         ::testing::Values(ReplaceCase{"aaa", 0, "a", "aa", "aaaa", "aaaaaa"},
                                           ReplaceCase{"a.b.c", 2, ".", "", "a.bc", "a.bc"},
                                           ReplaceCase{"abab", 0, "ab", "x", "xab", "xx"},
                                           ReplaceCase{"abc", 3, "c", "x", "abc", "abc"},
                                           ReplaceCase{"abc", UINT64_MAX, "a", "x", "abc", "abc"},
                                           ReplaceCase{"abc", 0, "z", "x", "abc", "abc"},
                                           ReplaceCase{"abc", 0, "", "x", "abc", "abc"}));

TEST(StringToLowerTest, LowersAsciiAndKeepsOtherBytes) {
  // Bytes above 0x7F must pass through, or the two-byte UTF-8 letter C3 84 would be damaged.
  std::string text = "AbC-\xC3\x84\xFF";
  StringToLower(&text);
  EXPECT_EQ(text, "abc-\xC3\x84\xFF");
}

}  // namespace
}  // namespace tarvel
