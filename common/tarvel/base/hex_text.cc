/*
 * Turns raw bytes into upper-case hexadecimal, either as one unbroken run of digits or as a dump
 * whose rows pair the digits with printable characters.
 */
#include "common/tarvel/base/hex_text.h"

#include <cstdint>

#include "common/tarvel/base/string_printf.h"

namespace tarvel {

namespace {

constexpr size_t kDumpLineBytes = 16;

}  // namespace

std::string HexEncode(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  // Reading each byte as unsigned keeps 0x80 and above positive; a negative value would index
  // before the digit table.
  for (unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

std::string HexDump(const void* buffer, size_t length) {
  std::string text;
  if (buffer == nullptr || length == 0) return text;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  for (size_t line = 0; line < length; line += kDumpLineBytes) {
    text += StringPrintf("%04zX: ", line);
    for (size_t i = 0; i < kDumpLineBytes; ++i) {
      // Positions past the end become three spaces, so the character column of a short last row
      // still lines up.
      text += line + i < length ? StringPrintf("%02X ", bytes[line + i]) : "   ";
    }
    text += "   ";
    for (size_t i = 0; i < kDumpLineBytes; ++i) {
      if (line + i >= length) {
        text += ' ';
      } else {
        uint8_t byte = bytes[line + i];
        text += (byte >= 32 && byte <= 126) ? static_cast<char>(byte) : '.';
      }
    }
    text += '\n';
  }
  return text;
}

}  // namespace tarvel
