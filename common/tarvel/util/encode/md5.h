#ifndef COMMON_TARVEL_UTIL_ENCODE_MD5_H_
#define COMMON_TARVEL_UTIL_ENCODE_MD5_H_

#include <cstddef>
#include <string>

namespace tarvel {

constexpr size_t kMD5DigestSize = 16;

// The MD5 digest of `length` bytes at `data`.
void MD5Sum(const void* data, size_t length, unsigned char digest[kMD5DigestSize]);
// 32 lower-case hexadecimal digits, high nibble first.
std::string MD5DigestToHex(const unsigned char digest[kMD5DigestSize]);
std::string MD5HexOfString(const std::string& text);

}  // namespace tarvel

#endif  // COMMON_TARVEL_UTIL_ENCODE_MD5_H_
