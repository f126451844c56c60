/*
 * Checks splitting into strings, views and sets, and joining back. One table runs through both the
 * string and the view form, which must agree. Some outputs start with a stale element, to show
 * that a split replaces old content instead of adding to it.
 */
#include "common/tarvel/base/string_split.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace tarvel {
namespace {

using Texts = std::vector<std::string>;

struct SplitCase {
  std::string text;
  std::string delimiters;
  bool skip_empty;
  Texts pieces;
};

// GoogleTest finds this by its name and argument type and prints a failing case with it.
void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << "<" << c.text << "> by <" << c.delimiters << ">"
       << (c.skip_empty ? " skipping empty" : "");
}

class SplitStringTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitStringTest, GivesThePieces) {
  const SplitCase& c = GetParam();
  Texts pieces = {"stale"};
  SplitString(c.text, c.delimiters, c.skip_empty, &pieces);
  EXPECT_EQ(pieces, c.pieces);

  // The views point into c.text, which the test parameter keeps alive while they are used.
  std::vector<StringPiece> views;
  SplitStringToPieces(c.text, c.delimiters, c.skip_empty, &views);
  Texts viewed;
  for (StringPiece view : views) viewed.push_back(view.ToString());
  EXPECT_EQ(viewed, c.pieces);
}

// Without skipping, n delimiters give n + 1 pieces: a,,b, has 3 and gives 4, and an empty text
// gives one empty piece. The delimiters are a set of single characters, so both the space and the
// bar split a b|c. With no delimiters the text stays whole.
INSTANTIATE_TEST_SUITE_P(Cases, SplitStringTest,
                         ::testing::Values(SplitCase{"a,,b,", ",", false, {"a", "", "b", ""}},
                                           SplitCase{"", ",", false, {""}},
                                           SplitCase{"x", ",", false, {"x"}},
                                           SplitCase{",", ",", false, {"", ""}},
                                           SplitCase{"a,,b,", ",", true, {"a", "b"}},
                                           SplitCase{"", ",", true, {}},
                                           SplitCase{",a,,b,", ",", true, {"a", "b"}},
                                           SplitCase{"a b|c", " |", true, {"a", "b", "c"}},
                                           SplitCase{"a|b", "", false, {"a|b"}}));

TEST(SplitStringByCharTest, DropsEmptyPieces) {
  Texts pieces = {"stale"};
  SplitStringByChar(",a,,b,", ',', &pieces);
  EXPECT_EQ(pieces, (Texts{"a", "b"}));
  // Empty text gives no pieces, and the earlier a and b are gone.
  SplitStringByChar("", ',', &pieces);
  EXPECT_TRUE(pieces.empty());
  SplitStringToVector("1 2\t3", " \t", &pieces);
  EXPECT_EQ(pieces, (Texts{"1", "2", "3"}));
}

TEST(SplitStringByCharTest, PiecesViewTheText) {
  std::string text = "ab;cd";
  std::vector<StringPiece> pieces;
  SplitStringToPiecesByChar(text, ';', &pieces);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].data(), text.data());
  // The second piece starts behind ab and the semicolon, at offset 3 of the same storage.
  EXPECT_EQ(pieces[1].data(), text.data() + 3);
  EXPECT_EQ(pieces[1].size(), 2u);
}

TEST(JoinStringsTest, PutsSeparatorBetweenElements) {
  EXPECT_EQ(JoinStringsWithChar({"a", "b"}, ','), "a,b");
  EXPECT_EQ(JoinStringsWithChar({"a"}, ','), "a");
  EXPECT_EQ(JoinStringsWithChar({}, ','), "");
  EXPECT_EQ(JoinStringsWithChar({"", ""}, ','), ",");
  EXPECT_EQ(JoinStrings({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(JoinStrings({}, ", "), "");
}

TEST(StringSetTest, SplitSortsAndMergesThenJoinKeepsSetOrder) {
  std::set<std::string> set = {"stale"};
  // The pieces are b, a, an empty one and b; the empty one is dropped and the set merges the two
  // b.
  SplitStringToSet("b;a;;b", ";", &set);
  EXPECT_EQ(set, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(JoinStringSet(set, ","), "a,b");
  EXPECT_EQ(JoinStringSet({}, ","), "");
}

TEST(SortUniqueTest, SortsByBytesAndDropsDuplicates) {
  Texts texts = {"b", "a", "B", "b", "a"};
  SortUnique(&texts);
  // Upper case comes before lower case in ASCII, so B sorts ahead of a.
  EXPECT_EQ(texts, (Texts{"B", "a", "b"}));
}

// A null output ends the process with code 1, so each call runs in a child process.
TEST(SplitStringDeathTest, MissingOutputIsFailedCheck) {
  EXPECT_EXIT(SplitString("a", ",", true, nullptr), ::testing::ExitedWithCode(1),
              "Check failed at ");
  EXPECT_EXIT(SplitStringToSet("a", ",", nullptr), ::testing::ExitedWithCode(1),
              "Check failed at ");
}

}  // namespace
}  // namespace tarvel
