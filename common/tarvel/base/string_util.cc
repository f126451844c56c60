/*
 * Tests how strings begin and end, trims them, replaces parts of them and lower-cases them. The
 * trimming functions all end in TrimAnyOf, which finds the first and last byte to keep and copies
 * that range in one step. Both replace functions run the same loop and differ only in whether it
 * stops after one match.
 */
#include "common/tarvel/base/string_util.h"

#include <cctype>

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/string_piece.h"

namespace tarvel {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void Replace(std::string* text, uint64_t start, const std::string& search,
             const std::string& replacement, bool all) {
  if (search.empty() || start >= text->size()) return;
  size_t pos = text->find(search, start);
  while (pos != std::string::npos) {
    text->replace(pos, search.size(), replacement);
    if (!all) return;
    // Continues behind the inserted text, so a replacement that contains the search text cannot
    // loop forever: replacing "a" by "aa" in "aa" gives "aaaa".
    pos = text->find(search, pos + replacement.size());
  }
}

}  // namespace

bool StartsWith(const std::string& text, const std::string& prefix, bool case_sensitive) {
  if (text.size() < prefix.size()) return false;
  if (case_sensitive) return text.compare(0, prefix.size(), prefix) == 0;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = AsciiLower(text[i]);
    if (a != AsciiLower(prefix[i])) return false;
    if (a == '\0') return true;
  }
  return true;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size test must come first, since the subtraction after it would wrap for a suffix longer
  // than the text.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int TrimAnyOf(const std::string& text, const std::string& set, int ends, std::string* output) {
  CHECK(output != nullptr);
  StringPiece piece(text);
  // Wraps to the largest value for an empty text, but the empty check below returns before it
  // matters.
  uint64_t last = piece.size() - 1;
  uint64_t first = (ends & kTrimLeading) ? piece.find_first_not_of(set) : 0;
  uint64_t end = (ends & kTrimTrailing) ? piece.find_last_not_of(set) : last;
  if (piece.empty() || first == StringPiece::npos || end == StringPiece::npos) {
    output->clear();
    // The piece keeps its own length, so this still answers correctly when output is text itself
    // and has just been cleared.
    return piece.empty() ? 0 : ends;
  }
  output->assign(text, first, end - first + 1);
  // For "  ab " trimmed at both ends, first is 2, end is 3 and last is 4, so "ab" is stored and 1
  // + 2 = 3 is returned.
  return (first > 0 ? kTrimLeading : 0) + (end < last ? kTrimTrailing : 0);
}

bool TrimBothEnds(const std::string& text, const std::string& set, std::string* output) {
  return TrimAnyOf(text, set, kTrimBoth, output) != 0;
}

int TrimSpaces(const std::string& text, int ends, std::string* output) {
  return TrimAnyOf(text, "\t\n\v\f\r ", ends, output);
}

void ReplaceFirst(std::string* text, uint64_t start, const std::string& search,
                  const std::string& replacement) {
  Replace(text, start, search, replacement, false);
}

void ReplaceAll(std::string* text, uint64_t start, const std::string& search,
                const std::string& replacement) {
  Replace(text, start, search, replacement, true);
}

void StringToLower(std::string* text) {
  // tolower() is undefined for negative values other than EOF, hence the cast to unsigned char.
  // Unlike AsciiLower, it follows the current C locale.
  for (char& c : *text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace tarvel
