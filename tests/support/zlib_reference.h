#ifndef TESTS_SUPPORT_ZLIB_REFERENCE_H_
#define TESTS_SUPPORT_ZLIB_REFERENCE_H_

#include <string>

namespace tarvel {
namespace testing {

// zlib's window bits for its own wrapper and for the gzip wrapper.
constexpr int kZlibWindowBits = 15;
constexpr int kGzipWindowBits = 31;

// Compress and expand straight through zlib, as a reference for the
// library's own routines. Inflating answers false unless a whole stream was
// decoded.
std::string ReferenceDeflate(const std::string& content, int window_bits);
bool ReferenceInflate(const std::string& compressed, int window_bits, std::string* content);

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_ZLIB_REFERENCE_H_
