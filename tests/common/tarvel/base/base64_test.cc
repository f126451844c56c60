/*
 * Checks Base64 in both directions against known pairs, with a round trip of all byte values and
 * with malformed texts.
 */
#include "common/tarvel/base/base64.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    // The old contents show that both functions replace the output rather than append to it.
    std::string text = "old";
    EXPECT_TRUE(Base64Encode(c.bytes, &text));
    EXPECT_EQ(text, c.text);
    std::string bytes = "old";
    EXPECT_TRUE(Base64Decode(c.text, &bytes));
    EXPECT_EQ(bytes, c.bytes);
  }
  // Covers the zero byte and the values above 127, where char may be negative.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  std::string text, back;
  Base64Encode(all, &text);
  ASSERT_TRUE(Base64Decode(text, &back));
  EXPECT_EQ(back, all);
}

TEST(Base64Test, RefusesMalformedTextAndLeavesTheOutput) {
  // Among the faults are a length of 5, a line feed, a space and misplaced padding.
  for (const char* bad : {"Zm9vY", "Zm9v\nYg==", "Zm 9", "Zm=v", "Z===", "===="}) {
    std::string out = "kept";
    EXPECT_FALSE(Base64Decode(bad, &out)) << bad;
    EXPECT_EQ(out, "kept");
  }
}

}  // namespace
}  // namespace tarvel
