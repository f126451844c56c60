/*
 * Checks that four language names and their Language values map to each other both ways, that
 * input outside that set gets a fixed answer, and that the help text lists the names in one order.
 */
#include "sdk/rux/framework/language.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace rux {
namespace {

TEST(LanguageTest, NamesAndNumbers) {
  const struct {
    Language language;
    const char* name;
  } kCases[] = {{kZhCn, "zh_cn"}, {kZhHk, "zh_hk"}, {kZhTw, "zh_tw"}, {kEnUs, "en_us"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(LanguageName(c.language), c.name);
    EXPECT_EQ(LanguageFromName(c.name), c.language);
    EXPECT_TRUE(IsSupportedLanguage(c.name));
    EXPECT_TRUE(IsKnownLanguage(c.language));
  }
  EXPECT_EQ(LanguageName(static_cast<Language>(7)), "Unsupported");
  EXPECT_EQ(LanguageName(static_cast<Language>(-1)), "Unsupported");
  // LanguageFromName returns 4 for an unsupported name, so 4 must not pass as a known language.
  EXPECT_FALSE(IsKnownLanguage(static_cast<Language>(4)));
  EXPECT_EQ(DefaultLanguageName(), "zh_cn");
}

TEST(LanguageTest, OnlyExactNamesAreSupported) {
  // "Unsupported" is what LanguageName prints for a bad value, but it must not be accepted back as
  // a name.
  for (const char* name : {"ZH_CN", "zh_cn ", "", "fr", "Unsupported"}) {
    EXPECT_FALSE(IsSupportedLanguage(name)) << name;
    EXPECT_EQ(LanguageFromName(name), 4) << name;
  }
}

TEST(LanguageTest, ListText) {
  EXPECT_EQ(LanguageListText(true), "{ zh_cn | zh_hk | zh_tw | en_us }");
  EXPECT_EQ(LanguageListText(false), "    - zh_cn\n    - zh_hk\n    - zh_tw\n    - en_us\n");
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
