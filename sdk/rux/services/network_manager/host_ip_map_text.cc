#include "sdk/rux/services/network_manager/host_ip_map_text.h"

namespace tarvel {
namespace rux {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of at most `max_digits` digits at `*pos` whose value is at most
// `max_value`, and moves past it.
bool ReadNumber(const std::string& text, size_t* pos, size_t max_digits, long max_value) {
  const size_t start = *pos;
  long value = 0;
  while (*pos < text.size() && IsDigit(text[*pos])) {
    if (*pos - start == max_digits) return false;
    value = value * 10 + (text[*pos] - '0');
    ++*pos;
  }
  return *pos > start && value <= max_value;
}

}  // namespace

bool IsDottedIpv4(const std::string& text) {
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    // A leading zero would make the resolver read the part as octal
    // ("010" is 8), so the connection would go to another address.
    if (pos + 1 < text.size() && text[pos] == '0' && IsDigit(text[pos + 1])) return false;
    if (!ReadNumber(text, &pos, 3, 255)) return false;
  }
  return pos == text.size();
}

bool IsPortText(const std::string& text) {
  // Leading zeros are allowed, so the port is judged by its value, not by
  // its count of digits.
  const size_t first = text.find_first_not_of('0');
  if (text.empty() || first == std::string::npos) return false;  // no digit, or 0
  size_t pos = first;
  return ReadNumber(text, &pos, 5, 65535) && pos == text.size();
}

}  // namespace rux
}  // namespace tarvel
