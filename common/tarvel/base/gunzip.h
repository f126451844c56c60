#ifndef COMMON_TARVEL_BASE_GUNZIP_H_
#define COMMON_TARVEL_BASE_GUNZIP_H_

#include <cstddef>
#include <string>

namespace tarvel {

// Decompressed output larger than this is refused.
constexpr size_t kMaxGunzipSize = 64 * 1024 * 1024;

// Decompresses one gzip member into `output` and returns its length. Returns
// -1, leaving `output` untouched, for input that is not a complete gzip
// stream (empty, truncated, corrupt or zlib-wrapped) or whose content would
// exceed kMaxGunzipSize.
int GunzipString(const std::string& input, std::string* output);
// The same with a lower cap on the decompressed size (at most
// kMaxGunzipSize).
int GunzipString(const std::string& input, std::string* output, size_t max_size);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_GUNZIP_H_
