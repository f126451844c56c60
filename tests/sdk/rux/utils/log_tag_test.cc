/*
 * Pins the mapping from a list of codes to a log tag.
 */
#include "sdk/rux/utils/log_tag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvel {
namespace rux {
namespace {

TEST(MakeLogTagTest, OneLetterPerCodeBetweenMarks) {
  struct Case {
    std::vector<int> codes;
    std::string tag;
  };
  // Codes 0 to 4 give a, A, o, m and t, in list order with repeats kept; others give "?".
  const Case cases[] = {
      {{2}, " #o#"},
      {{4}, " #t#"},
      {{0, 1}, " #aA#"},
      {{}, " ##"},
      {{0, 1, 2, 3, 4}, " #aAomt#"},
      {{3, 3, 0}, " #mma#"},
      {{5, -1, 2}, " #??o#"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeLogTag(c.codes), c.tag) << ::testing::PrintToString(c.codes);
  }
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
