#ifndef SDK_RUX_FRAMEWORK_LANGUAGE_H_
#define SDK_RUX_FRAMEWORK_LANGUAGE_H_

#include <cstdint>
#include <string>

namespace tarvel {
namespace rux {

enum Language : int32_t {
  kZhCn = 0,
  kZhHk = 1,
  kZhTw = 2,
  kEnUs = 3,
  // What LanguageFromName answers for a text that names no language.
  kUnsupportedLanguage = 4,
};

// "zh_cn", "zh_hk", "zh_tw", "en_us"; "Unsupported" for any other number.
std::string LanguageName(Language language);
// True only for one of the four names, exactly as written.
bool IsSupportedLanguage(const std::string& name);
std::string DefaultLanguageName();
bool IsKnownLanguage(Language language);
Language LanguageFromName(const std::string& name);
// "{ zh_cn | zh_hk | zh_tw | en_us }" inline, otherwise one "    - name" line
// per language.
std::string LanguageListText(bool inline_list);

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_LANGUAGE_H_
