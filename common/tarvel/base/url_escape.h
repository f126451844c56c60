#ifndef COMMON_TARVEL_BASE_URL_ESCAPE_H_
#define COMMON_TARVEL_BASE_URL_ESCAPE_H_

#include <string>

namespace tarvel {

// Escaping of URL query components. A blank becomes "+", letters, digits and
// "-_.!~*'()" stay, every other byte becomes "%" and two upper-case hex digits.
// Texts are handled as zero-terminated: everything from the first zero byte on
// is ignored.
std::string UrlEncodeComponent(const std::string& text);

// Reverses UrlEncodeComponent: "%" and two hex digits give their byte, "+" a
// blank; a "%" without two hex digits after it gives "?" and the characters
// after it are read as they are.
std::string UrlDecodeComponent(const std::string& text);

// Writes the escaped `source` and a terminating zero into `output`, stopping
// early once capacity - 4 bytes are written so that the zero always fits.
// Returns the number of bytes before the zero (0, writing nothing, when the
// capacity is not positive).
int UrlEncodeBuffer(const char* source, char* output, int capacity);

// Writes the unescaped `source` and a terminating zero into `output`, which
// must hold at least strlen(source) + 1 bytes. Returns the number of bytes
// before the zero (a decoded "%00" is one of them).
int UrlDecodeBuffer(const char* source, char* output);

// Value 0..255 of the two hex digits at `digits`, or -1 when either is not a
// hex digit. The second character is not read when the first is not a digit.
int HexPairValue(const char* digits);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_URL_ESCAPE_H_
