/*
 * Converts between bytes and base64 text by way of a 24-bit group, which holds either three bytes
 * or four 6-bit digits. Both directions build their result in a local string and swap it into the
 * output as the last step, so input and output may be the same string.
 */
#include "common/tarvel/base/base64.h"

#include <cstdint>

namespace tarvel {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of a base64 character, or -1.
int DigitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

bool Base64Encode(const std::string& input, std::string* output) {
  const size_t n = input.size();
  std::string text;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    // The casts come first because a plain char may be signed; a byte such as 0xFF would otherwise
    // widen to a negative number and overwrite the other bytes of the group.
    uint32_t group = static_cast<uint8_t>(input[i]) << 16 |
                     static_cast<uint8_t>(input[i + 1]) << 8 | static_cast<uint8_t>(input[i + 2]);
    text += kAlphabet[group >> 18 & 0x3F];
    text += kAlphabet[group >> 12 & 0x3F];
    text += kAlphabet[group >> 6 & 0x3F];
    text += kAlphabet[group & 0x3F];
  }
  // One or two bytes are left, and the missing ones count as zero. "M" (0x4D) becomes the group
  // 0x4D0000 with digits 19 and 16, giving "TQ==".
  if (i < n) {
    uint32_t group = static_cast<uint8_t>(input[i]) << 16;
    if (i + 1 < n) group |= static_cast<uint8_t>(input[i + 1]) << 8;
    text += kAlphabet[group >> 18 & 0x3F];
    text += kAlphabet[group >> 12 & 0x3F];
    text += i + 1 < n ? kAlphabet[group >> 6 & 0x3F] : '=';
    text += '=';
  }
  output->swap(text);
  return true;
}

bool Base64Decode(const std::string& input, std::string* output) {
  const size_t n = input.size();
  if (n % 4 != 0) return false;
  size_t padding = 0;
  // A non-empty length that is a multiple of four is at least 4, so n - 2 is in range.
  if (n > 0 && input[n - 1] == '=') padding = input[n - 2] == '=' ? 2 : 1;
  std::string bytes;
  bytes.reserve(n / 4 * 3);
  for (size_t i = 0; i < n; i += 4) {
    const bool last = i + 4 == n;
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      // Only the padding counted at the end of the last group reads as zero; "=" anywhere else
      // reaches DigitValue and fails the decode.
      const bool pad = last && j >= 4 - padding;
      int value = pad ? 0 : DigitValue(input[i + j]);
      if (value < 0) return false;
      group = group << 6 | static_cast<uint32_t>(value);
    }
    bytes += static_cast<char>(group >> 16 & 0xFF);
    // Padding removes bytes from the last group: "TQ==" yields one byte, and a single "=" yields
    // two.
    if (!last || padding < 2) bytes += static_cast<char>(group >> 8 & 0xFF);
    if (!last || padding < 1) bytes += static_cast<char>(group & 0xFF);
  }
  output->swap(bytes);
  return true;
}

}  // namespace tarvel
