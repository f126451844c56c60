#ifndef COMMON_TARVEL_BASE_UTF8_H_
#define COMMON_TARVEL_BASE_UTF8_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tarvel {

constexpr int kReplacementCharacter = 0xFFFD;

// Writes the UTF-8 form of `code_point` into `output` (room for 4 bytes) and
// returns its byte count. Values above 0x10FFFF are written as U+FFFD;
// surrogate values are encoded like any other.
int EncodeUTF8Char(char* output, uint32_t code_point);

// Decodes the character at `text` (zero-terminated) into `code_point` and
// returns the bytes consumed. A malformed or over-long sequence gives U+FFFD
// and consumes one byte. Four-byte forms above 0x10FFFF and encoded surrogates
// are returned as they are.
int DecodeUTF8Char(int* code_point, const char* text);

// The byte count EncodeUTF8Char returns for `code_point`.
int UTF8EncodedLength(uint32_t code_point);

// Whether `length` bytes at `text` are enough for the character its first byte
// announces.
bool IsCompleteUTF8Char(const char* text, int length);

// Number of characters in the zero-terminated `text`, malformed bytes counting
// one each.
unsigned UTF8CharCount(const char* text);

// First position in the zero-terminated `text` whose character is
// `code_point`, or null.
const char* FindUTF8Char(const char* text, int code_point);

// Replaces `code_points` with the code points of the `length` bytes at `text`;
// a sequence cut off by the length decodes as malformed. False for a null text.
bool UTF8ToCodePoints(const char* text, size_t length, std::vector<int>* code_points);
bool UTF8ToCodePoints(const std::string& text, std::vector<int>* code_points);

// Replaces `chars` with the bytes of each character of `text`, up to its first
// zero byte; a malformed byte is a character of its own.
bool SplitUTF8Chars(const std::string& text, std::vector<std::string>* chars);

// Replaces `text` with the UTF-8 of the code points in [first, last). An empty
// range returns false and leaves `text` as it was.
bool CodePointsToUTF8(std::vector<int>::const_iterator first, std::vector<int>::const_iterator last,
                      std::string* text);
bool CodePointsToUTF8(const std::vector<int>& code_points, std::string* text);

// The code point of the first character of `text`; 0 for the empty text.
int FirstCodePoint(const std::string& text);

std::string CodePointToUTF8(uint32_t code_point);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_UTF8_H_
