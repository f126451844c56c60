#ifndef COMMON_TARVEL_BASE_SHA1_H_
#define COMMON_TARVEL_BASE_SHA1_H_

#include <string>

namespace tarvel {

// The 20-byte SHA-1 digest (FIPS 180-4) of `data`, as raw bytes.
std::string Sha1Digest(const std::string& data);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_SHA1_H_
