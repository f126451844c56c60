#ifndef COMMON_TARVEL_BASE_STRING_UTIL_H_
#define COMMON_TARVEL_BASE_STRING_UTIL_H_

#include <cstdint>
#include <string>

namespace tarvel {

// Case-insensitive comparison ignores ASCII case and stops at a zero byte.
bool StartsWith(const std::string& text, const std::string& prefix, bool case_sensitive);
bool EndsWith(const std::string& text, const std::string& suffix);

// Which ends TrimAnyOf works on, and which ends it reports as trimmed.
constexpr int kTrimLeading = 1;
constexpr int kTrimTrailing = 2;
constexpr int kTrimBoth = kTrimLeading | kTrimTrailing;

// Removes the bytes of `set` from the ends named by `ends` into `output`.
// Returns the ends that lost bytes; a text made only of such bytes becomes
// empty and returns `ends` as passed; an empty text returns 0.
int TrimAnyOf(const std::string& text, const std::string& set, int ends, std::string* output);
// True when anything was trimmed from either end.
bool TrimBothEnds(const std::string& text, const std::string& set, std::string* output);
// Trims "\t\n\v\f\r ".
int TrimSpaces(const std::string& text, int ends, std::string* output);

// Replace the first (or every) occurrence of `search` at or after `start`;
// replacements are never searched again. An empty `search` changes nothing.
void ReplaceFirst(std::string* text, uint64_t start, const std::string& search,
                  const std::string& replacement);
void ReplaceAll(std::string* text, uint64_t start, const std::string& search,
                const std::string& replacement);

void StringToLower(std::string* text);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_STRING_UTIL_H_
