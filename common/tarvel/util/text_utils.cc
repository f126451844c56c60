/*
 * Converts, splits, trims and checks text, with stateless functions that hand results back through
 * pointers. The number parsers share ParseWhole, which insists that the whole string is used up;
 * the integer ones then narrow the value through FitsIn. SplitToReals joins the two halves,
 * splitting first and converting each piece with StringToReal.
 */
#include "common/tarvel/util/text_utils.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace kaldi {
namespace {

constexpr const char* kWhiteSpace = " \t\n\r\f\v";

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsPrint(char c) { return std::isprint(static_cast<unsigned char>(c)) != 0; }

// Runs `convert` (a strto* call) over the text and checks that it consumed a
// number followed only by white space, without a range error.
template <typename Value, typename Convert>
bool ParseWhole(const std::string& text, Convert convert, Value* value) {
  // The end comes from size(), not from the terminator, so a NUL inside the text stops the parse
  // early and makes it fail.
  const char* begin = text.c_str();
  const char* text_end = begin + text.size();
  char* end = nullptr;
  // The strto* calls set errno on a range error but do not clear it on success, so an old ERANGE
  // would look like a new one.
  errno = 0;
  Value parsed = convert(begin, &end);
  // Covers empty and blank text as well as text that does not start with a number.
  if (end == begin) return false;
  while (end < text_end && IsSpace(*end)) ++end;
  if (end != text_end || errno == ERANGE) return false;
  *value = parsed;
  return true;
}

template <typename Int>
bool FitsIn(int64_t value) {
  // The round trip below cannot catch this for uint64_t: -1 becomes the largest value and converts
  // back to -1.
  if (std::is_unsigned<Int>::value && value < 0) return false;
  // A value that does not fit changes on the way: 3000000000 as int32_t comes back as -1294967296
  // and is refused.
  return static_cast<int64_t>(static_cast<Int>(value)) == value;
}

}  // namespace

template <typename Int>
bool StringToInteger(const std::string& text, Int* out) {
  int64_t value;
  auto convert = [](const char* s, char** end) -> int64_t { return std::strtoll(s, end, 10); };
  if (!ParseWhole(text, convert, &value) || !FitsIn<Int>(value)) return false;
  *out = static_cast<Int>(value);
  return true;
}

// The template bodies are in this source file, so a type used elsewhere needs an instance here to
// link.
template bool StringToInteger<int32_t>(const std::string&, int32_t*);
template bool StringToInteger<uint32_t>(const std::string&, uint32_t*);
template bool StringToInteger<uint64_t>(const std::string&, uint64_t*);

template <typename Real>
bool StringToReal(const std::string& text, Real* out) {
  double value;
  auto convert = [](const char* s, char** end) { return std::strtod(s, end); };
  if (!ParseWhole(text, convert, &value)) return false;
  *out = static_cast<Real>(value);
  return true;
}

template bool StringToReal<double>(const std::string&, double*);
template bool StringToReal<float>(const std::string&, float*);

// With "," as delimiter, "a,,b" gives "a", "" and "b", or just "a" and "b" with omit_empty. Empty
// text gives one empty piece unless omit_empty is set.
void SplitByDelimiters(const std::string& text, const char* delimiters, bool omit_empty,
                       std::vector<std::string>* out) {
  out->clear();
  size_t start = 0;
  while (true) {
    size_t found = text.find_first_of(delimiters, start);
    size_t stop = found == std::string::npos ? text.size() : found;
    if (!omit_empty || (stop > start && start != text.size())) {
      out->push_back(text.substr(start, stop - start));
    }
    if (found == std::string::npos) break;
    start = found + 1;
  }
}

void TrimWhitespace(std::string* text) {
  size_t last = text->find_last_not_of(kWhiteSpace);
  if (last == std::string::npos) {
    text->clear();
    return;
  }
  text->erase(last + 1);
  // The early return above guarantees that a non-blank character exists, so this search finds one.
  text->erase(0, text->find_first_not_of(kWhiteSpace));
}

// "  open  a b " gives "open" and "a b". Both outputs are cleared before the text is read, so
// neither may be the same string as the input.
void SplitOnFirstWhitespace(const std::string& text, std::string* first, std::string* rest) {
  first->clear();
  rest->clear();
  size_t first_begin = text.find_first_not_of(kWhiteSpace);
  if (first_begin == std::string::npos) return;
  size_t first_end = text.find_first_of(kWhiteSpace, first_begin);
  if (first_end == std::string::npos) {
    *first = text.substr(first_begin);
    return;
  }
  *first = text.substr(first_begin, first_end - first_begin);
  size_t rest_begin = text.find_first_not_of(kWhiteSpace, first_end);
  if (rest_begin == std::string::npos) return;
  size_t rest_end = text.find_last_not_of(kWhiteSpace);
  *rest = text.substr(rest_begin, rest_end + 1 - rest_begin);
}

bool IsTokenText(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    // These bytes skip the locale-dependent isprint test, so UTF-8 text passes in any locale.
    if (byte >= 0x80 && byte <= 0xFE) continue;
    if (!IsPrint(c) || IsSpace(c)) return false;
  }
  return true;
}

bool IsSingleLine(const std::string& text) {
  if (text.find('\n') != std::string::npos) return false;
  if (text.empty()) return true;
  if (IsSpace(text.front()) || IsSpace(text.back())) return false;
  for (char c : text) {
    // Unlike IsTokenText, bytes from 0x80 up are judged by the current locale here.
    if (!IsPrint(c)) return false;
  }
  return true;
}

template <typename Real>
bool SplitToReals(const std::string& text, const char* delimiters, bool omit_empty,
                  std::vector<Real>* out) {
  out->clear();
  // Without this, empty text would split into one empty piece, which StringToReal refuses, when
  // omit_empty is false.
  if (text.empty()) return true;
  std::vector<std::string> pieces;
  SplitByDelimiters(text, delimiters, omit_empty, &pieces);
  out->assign(pieces.size(), Real(0));
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!StringToReal(pieces[i], &(*out)[i])) return false;
  }
  return true;
}

template bool SplitToReals<float>(const std::string&, const char*, bool, std::vector<float>*);
template bool SplitToReals<double>(const std::string&, const char*, bool, std::vector<double>*);

}  // namespace kaldi
