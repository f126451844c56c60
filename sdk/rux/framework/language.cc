/*
 * Converts between language numbers and their names through one table, whose index is the enum
 * value, so both must keep the same order.
 */
#include "sdk/rux/framework/language.h"

namespace tarvel {
namespace rux {
namespace {

constexpr int kLanguageCount = 4;
const char* const kLanguageNames[kLanguageCount] = {"zh_cn", "zh_hk", "zh_tw", "en_us"};

}  // namespace

std::string LanguageName(Language language) {
  return IsKnownLanguage(language) ? kLanguageNames[language] : "Unsupported";
}

bool IsSupportedLanguage(const std::string& name) {
  return LanguageFromName(name) != kUnsupportedLanguage;
}

std::string DefaultLanguageName() { return LanguageName(kZhCn); }

// kUnsupportedLanguage is 4, equal to the count, so it fails here just as a negative number does.
bool IsKnownLanguage(Language language) { return language >= 0 && language < kLanguageCount; }

Language LanguageFromName(const std::string& name) {
  for (int i = 0; i < kLanguageCount; ++i) {
    if (name == kLanguageNames[i]) return static_cast<Language>(i);
  }
  return kUnsupportedLanguage;
}

std::string LanguageListText(bool inline_list) {
  std::string text;
  if (inline_list) {
    text = "{";
    for (const char* name : kLanguageNames) text += std::string(" ") + name + " |";
    // Each name was followed by a bar; the last bar becomes the closing brace, so "en_us |" ends
    // as "en_us }".
    text.back() = '}';
  } else {
    for (const char* name : kLanguageNames) text += std::string("    - ") + name + "\n";
  }
  return text;
}

}  // namespace rux
}  // namespace tarvel
