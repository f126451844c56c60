/*
 * Pins two small string helpers used for settings entries and key names.
 */
#include "sdk/rux/framework/info_util.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace rux {
namespace {

// The result tells whether the value was non-empty, not whether it was stored: adding "2" returns
// true although "1" stays.
TEST(InfoUtilTest, AddNonEmptyEntryKeepsTheFirstValue) {
  std::map<std::string, std::string> entries;
  EXPECT_FALSE(AddNonEmptyEntry(&entries, "a", ""));
  EXPECT_TRUE(entries.empty());
  EXPECT_TRUE(AddNonEmptyEntry(&entries, "a", "1"));
  EXPECT_TRUE(AddNonEmptyEntry(&entries, "a", "2"));
  EXPECT_EQ(entries, (std::map<std::string, std::string>{{"a", "1"}}));
}

// Empty pieces between underscores vanish, and names without the prefix stay whole.
TEST(InfoUtilTest, KeyShortName) {
  EXPECT_EQ(KeyShortName("TARVEL_RUX_REMOTE_END_SILENCE"), "REMOTE_END_SILENCE");
  EXPECT_EQ(KeyShortName("TARVEL_RUX__A__B_"), "A_B");
  EXPECT_EQ(KeyShortName("OTHER_KEY"), "OTHER_KEY");
  EXPECT_EQ(KeyShortName("TARVEL_RUX"), "");
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
