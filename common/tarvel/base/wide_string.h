#ifndef COMMON_TARVEL_BASE_WIDE_STRING_H_
#define COMMON_TARVEL_BASE_WIDE_STRING_H_

#include <string>

namespace tarvel {

// UTF-8 of a wide text of code points; values that are no code point
// (surrogates, above U+10FFFF) become U+FFFD.
std::string WideToUtf8String(const std::wstring& wide);
// The OEM code page, which is UTF-8 here.
std::string WideToOemString(const std::wstring& wide);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_WIDE_STRING_H_
