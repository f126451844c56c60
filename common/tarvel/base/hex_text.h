#ifndef COMMON_TARVEL_BASE_HEX_TEXT_H_
#define COMMON_TARVEL_BASE_HEX_TEXT_H_

#include <cstddef>
#include <string>

namespace tarvel {

// Two upper-case hexadecimal digits per byte, high nibble first.
std::string HexEncode(const std::string& bytes);

// Lines of 16 bytes: offset, the bytes in hexadecimal, then the printable
// ones as characters ("." for the others). Empty for no bytes.
std::string HexDump(const void* buffer, size_t length);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_HEX_TEXT_H_
