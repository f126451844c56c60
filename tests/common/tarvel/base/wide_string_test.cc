/*
 * Checks that wide text, one code point per wchar_t, converts to UTF-8.
 */
#include "common/tarvel/base/wide_string.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvel {
namespace {

TEST(WideStringTest, ConvertsCodePointsToUtf8) {
  EXPECT_EQ(WideToUtf8String(L"{12AB-CD}"), "{12AB-CD}");
  EXPECT_EQ(WideToUtf8String(L""), "");
  EXPECT_EQ(WideToUtf8String(L"\u00E9\u20AC\U0001F600"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(WideToOemString(L"\u4F60a"),
            "\xE4\xBD\xA0"
            "a");
}

TEST(WideStringTest, NonCodePointsBecomeReplacementCharacters) {
  // Needs a 32-bit wchar_t to hold 0x110000. Each bad value gives its own EF BF BD, and the text
  // after them still converts.
  std::wstring wide = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000),
                       static_cast<wchar_t>(-1), L'x'};
  EXPECT_EQ(WideToUtf8String(wide), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx");
}

}  // namespace
}  // namespace tarvel
