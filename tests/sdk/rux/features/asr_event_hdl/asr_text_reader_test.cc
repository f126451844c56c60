/*
 * Checks how recognised text is cut into tokens and joined again with spaces only where they
 * belong. One table of texts goes through JoinAsrTokens in each of the four languages, while
 * Tokens shows the pieces that the reader yields underneath. The remaining tests cover the reader
 * class that the factory picks, the joining of a whole set, and the exit on an unsupported
 * language.
 */
#include "sdk/rux/features/asr_event_hdl/asr_text_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sdk/rux/features/asr_event_hdl/hybrid_asr_text_reader.h"

namespace tarvel {
namespace rux {
namespace {

struct JoinCase {
  std::string text;
  std::string joined;
};

// Separators in the input are dropped, and a space is put back between two tokens unless one of
// them is a Chinese character or both are numbers. So `12, 34.` becomes `1234`, but `21st,22`
// keeps a space because an ordinal is not a number here. An ordinal is digits plus a lower-case
// st, nd, rd or th that ends the word: `1th` passes, while `1stop` and `21St` fall apart into two
// tokens.
const JoinCase kJoinCases[] = {
    {"", ""},
    {"hello, world!", "hello world"},
    {"你好，世界", "你好世界"},
    {"I have 3 apples", "I have 3 apples"},
    {"3个", "3个"},
    {"12 34", "1234"},
    {"12, 34.", "1234"},
    {"the 21st century", "the 21st century"},
    {"21St", "21 St"},
    {"1st 2nd 3rd 4th", "1st 2nd 3rd 4th"},
    {"1th", "1th"},
    {"the 2nd", "the 2nd"},
    {"21st,22", "21st 22"},
    {"1stop", "1 stop"},
    {"5st", "5st"},
    {"7s", "7 s"},
    {"don't", "don't"},
    {"rock'n'roll", "rock'n roll"},
    {"'tis", "tis"},
    {"hello你好world", "hello你好world"},
    {"第3次", "第3次"},
    {"打开 wifi 3次", "打开wifi 3次"},
    {"\xE2\x80\x9C你好\xE2\x80\x9D\xEF\xBC\x81\xE3\x80\x82",
     "你好"},               // full-width quotes and stops
    {"ＡＢＣ 123", "123"},  // full-width letters are other text
    {"a\xFF"
     "b",
     "a b"},           // a stray byte between words
    {"12\xC3", "12"},  // cut off at the end
    {"\xE4\xBD", ""},
    {std::string("a\0b", 3), "a b"},
    {"\xE4\xB8\x80\xE9\xBE\xA5\xE9\xBE\xA6",
     "\xE4\xB8\x80\xE9\xBE\xA5"},  // U+4E00, U+9FA5; U+9FA6 is not a word
};

TEST(AsrTextReaderTest, JoinsEveryCaseTheSameInEveryLanguage) {
  for (int language : {0, 1, 2, 3}) {
    for (const JoinCase& c : kJoinCases) {
      EXPECT_EQ(JoinAsrTokens(c.text, language), c.joined) << "'" << c.text << "' in " << language;
    }
  }
}

// Drains one reader until Next answers false, which for an empty text is the first call.
std::vector<std::pair<int, std::string>> Tokens(const std::string& text) {
  std::unique_ptr<AsrTextReader> reader = CreateAsrTextReader(text, 0);
  std::vector<std::pair<int, std::string>> tokens;
  AsrToken token;
  while (reader->Next(&token)) tokens.emplace_back(token.kind, token.text);
  return tokens;
}

TEST(AsrTextReaderTest, CutsTextIntoKindedTokens) {
  using T = std::vector<std::pair<int, std::string>>;
  // A word takes in one apostrophe between letters, so the second one in rock'n'roll ends it.
  // Neighbouring separators form a single token, as `, ` does, while each Chinese character is a
  // token of its own.
  EXPECT_EQ(Tokens("rock'n'roll 21st, 7个"), (T{{kAsrTokenWord, "rock'n"},
                                                {kAsrTokenOther, "'"},
                                                {kAsrTokenWord, "roll"},
                                                {kAsrTokenOther, " "},
                                                {kAsrTokenOrdinal, "21st"},
                                                {kAsrTokenOther, ", "},
                                                {kAsrTokenNumber, "7"},
                                                {kAsrTokenWord, "个"}}));
  EXPECT_EQ(Tokens("中文ab"),
            (T{{kAsrTokenWord, "中"}, {kAsrTokenWord, "文"}, {kAsrTokenWord, "ab"}}));
  // The invalid byte comes out as EF BF BD, the UTF-8 form of the replacement character U+FFFD.
  EXPECT_EQ(Tokens("a\xFF"), (T{{kAsrTokenWord, "a"}, {kAsrTokenOther, "\xEF\xBF\xBD"}}));
  EXPECT_TRUE(Tokens("").empty());
}

TEST(AsrTextReaderTest, ReadersAreHybridForTheFourLanguages) {
  for (int language : {0, 1, 2, 3}) {
    std::unique_ptr<AsrTextReader> reader = CreateAsrTextReader("x", language);
    EXPECT_NE(dynamic_cast<HybridAsrTextReader*>(reader.get()), nullptr) << language;
  }
}

TEST(AsrTextReaderTest, JoinsEveryTextOfASetInItsOrder) {
  const std::set<std::string> texts = {"b, c", "a 1 2", "你 好"};
  // A set iterates in byte order, which puts `a 1 2` first and the Chinese text last; the results
  // follow that order, not the order written above.
  EXPECT_EQ(JoinAsrTokensForAll(texts, 3), (std::vector<std::string>{"a 12", "b c", "你好"}));
  EXPECT_TRUE(JoinAsrTokensForAll({}, 0).empty());
}

TEST(AsrTextReaderDeathTest, UnsupportedLanguageIsFatal) {
  // 4 and -1 lie just outside the supported range 0 to 3. The expected message is a regular
  // expression, hence the escaped brackets.
  EXPECT_EXIT(CreateAsrTextReader("a", 4), ::testing::ExitedWithCode(1),
              "\\[rux.AsrTextReader\\] Unsupported lang:4\\(Unsupported\\)");
  EXPECT_EXIT(JoinAsrTokens("a", -1), ::testing::ExitedWithCode(1), "Unsupported lang:-1");
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
