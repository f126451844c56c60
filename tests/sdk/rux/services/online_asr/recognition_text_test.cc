/*
 * Checks the helpers that turn recognizer replies into plain text, using tables of input and
 * expected output; no session or server is needed.
 */
#include "sdk/rux/services/online_asr/recognition_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tarvel {
namespace rux {
namespace {

TEST(GetJsonStringFieldTest, GivesScalarsAsTextAndEverythingElseEmpty) {
  const std::string text =
      R"({"s": "text", "i": 12, "f": 1.5, "b": true, "n": null, "a": [1], "o": {"x": 1}})";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"s", "text"}, {"i", "12"}, {"f", "1.5"}, {"b", "true"},
      {"n", ""},     {"a", ""},   {"o", ""},    {"missing", ""}};
  for (const auto& c : cases) EXPECT_EQ(GetJsonStringField(text, c.first), c.second) << c.first;
  // Valid JSON without an object at the top, and then text that is not JSON, both read as an
  // absent field.
  EXPECT_EQ(GetJsonStringField("[1, 2]", "s"), "");
  EXPECT_EQ(GetJsonStringField("not json", "type"), "");
}

TEST(RemoveTagsTest, RemovesEveryWordTagAndKeepsTheRest) {
  // Brackets around spaces, nothing or a hyphenated name are not tags and must survive.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<noise>call <sil>mom<b>", "call mom"},
      {"a < b > c", "a < b > c"},
      {"<>x<a-b>", "<>x<a-b>"},
      {"no tags", "no tags"}};
  for (const auto& c : cases) {
    std::string text = c.first;
    RemoveTags(&text);
    EXPECT_EQ(text, c.second);
    // RemoveTags edited the string in place; without the raw input again, NormalizeAsrResult would
    // pass even if it stripped nothing.
    text = c.first;
    NormalizeAsrResult(&text);
    EXPECT_EQ(text, c.second);
  }
}

TEST(FloatToStringTest, WritesSixSignificantDigitsWithoutTrailingZeros) {
  EXPECT_EQ(FloatToString(0.0f), "0");
  EXPECT_EQ(FloatToString(0.5f), "0.5");
  EXPECT_EQ(FloatToString(0.123456789f), "0.123457");
  // Exponents below -4 switch to scientific form, as with printf's %g.
  EXPECT_EQ(FloatToString(0.00001f), "1e-05");
}

TEST(MergeKeywordsTest, MakesTheSortedUnion) {
  std::set<std::string> merged;
  // "a" is in both inputs and must appear once.
  MergeKeywords({"b", "a"}, {"c", "a"}, &merged);
  EXPECT_EQ(merged, (std::set<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
