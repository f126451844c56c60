#ifndef COMMON_TARVEL_UTIL_ENCODE_ZLIB_UTIL_H_
#define COMMON_TARVEL_UTIL_ENCODE_ZLIB_UTIL_H_

#include <string>

namespace tarvel {

// Whole-string compression. Each routine appends to `*output` and never
// clears it; what was appended before a failure stays there. Inputs must stay
// below 2^31 bytes.

// zlib format at the default level.
bool ZlibCompress(const std::string& input, std::string* output);
// False unless a complete zlib stream was decoded; bytes after it are ignored.
bool ZlibUncompress(const std::string& input, std::string* output);

// gzip format; `level` is -1 (default) or 0 to 9.
bool GzipCompress(const std::string& input, std::string* output, int level);
// False unless a complete gzip stream was decoded (zlib-wrapped or raw data
// fails); bytes after it are ignored.
bool GzipUncompress(const std::string& input, std::string* output);

}  // namespace tarvel

#endif  // COMMON_TARVEL_UTIL_ENCODE_ZLIB_UTIL_H_
