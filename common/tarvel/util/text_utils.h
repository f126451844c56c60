#ifndef COMMON_TARVEL_UTIL_TEXT_UTILS_H_
#define COMMON_TARVEL_UTIL_TEXT_UTILS_H_

#include <string>
#include <vector>

namespace kaldi {

// Strict decimal conversions: the whole text must be one number, with white
// space allowed around it, inside the range of the target type. On failure
// `out` is left untouched. Instances: int32_t, uint32_t, uint64_t.
template <typename Int>
bool StringToInteger(const std::string& text, Int* out);
// Instances: double, float (the double result converted).
template <typename Real>
bool StringToReal(const std::string& text, Real* out);

// Pieces between any of `delimiters`; with omit_empty, empty pieces are left out.
void SplitByDelimiters(const std::string& text, const char* delimiters, bool omit_empty,
                       std::vector<std::string>* out);
// Removes " \t\n\r\f\v" from both ends.
void TrimWhitespace(std::string* text);
// The first word, and the rest of the text trimmed.
void SplitOnFirstWhitespace(const std::string& text, std::string* first, std::string* rest);

// Non-empty, and every byte a printable non-blank character or 0x80..0xFE.
bool IsTokenText(const std::string& text);
// No newline, no blank at either end and only printable characters.
bool IsSingleLine(const std::string& text);

// Splits and converts each piece; on the first bad piece returns false, with
// the pieces before it stored and zeros after. Instances: float, double.
template <typename Real>
bool SplitToReals(const std::string& text, const char* delimiters, bool omit_empty,
                  std::vector<Real>* out);

}  // namespace kaldi

#endif  // COMMON_TARVEL_UTIL_TEXT_UTILS_H_
