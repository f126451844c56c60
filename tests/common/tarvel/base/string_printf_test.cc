/*
 * Checks formatted text of 511 and 512 characters, and of several thousand.
 */
#include "common/tarvel/base/string_printf.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvel {
namespace {

TEST(StringPrintfTest, FormatsShortTexts) {
  EXPECT_EQ(StringPrintf("%s=%d, %.2f", "x", -5, 1.5), "x=-5, 1.50");
  EXPECT_EQ(StringPrintf("%s", ""), "");
  EXPECT_EQ(StringPrintf("%s", std::string(511, 'a').c_str()), std::string(511, 'a'));
}

TEST(StringPrintfTest, LongTextsKeepEveryArgument) {
  std::string body(500, 'b');
  EXPECT_EQ(StringPrintf("%s|%d|%s", body.c_str(), 1234567, "end"),
            body + "|1234567|end");  // 512 characters
  std::string longer(3000, 'c');
  // A long result may need a second formatting pass, which must start from the first argument
  // again; the 255 behind both long texts shows that it did.
  std::string text = StringPrintf("%d:%s:%s:%x", 42, longer.c_str(), longer.c_str(), 255);
  EXPECT_EQ(text, "42:" + longer + ":" + longer + ":ff");
}

}  // namespace
}  // namespace tarvel
