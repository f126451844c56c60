/*
 * Turns wide text into UTF-8 by checking each element and encoding it with LabelsToUTF8String.
 */
#include "common/tarvel/base/wide_string.h"

#include <cstdint>

#include "common/tarvel/base/utf8_labels.h"

namespace tarvel {

namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

static_assert(sizeof(wchar_t) == 4, "wide texts hold one code point per element");

// A negative wchar_t becomes a large unsigned value and is replaced too, so the encoder gets no
// negative number and writes at most four bytes.
uint32_t ValidCodePoint(wchar_t c) {
  uint32_t value = static_cast<uint32_t>(c);
  bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  return (surrogate || value > 0x10FFFF) ? kReplacementCharacter : value;
}

}  // namespace

std::string WideToUtf8String(const std::wstring& wide) {
  std::string text;
  text.reserve(wide.size());
  for (wchar_t c : wide) text += LabelsToUTF8String(static_cast<int>(ValidCodePoint(c)));
  return text;
}

std::string WideToOemString(const std::wstring& wide) { return WideToUtf8String(wide); }

}  // namespace tarvel
