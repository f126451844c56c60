#ifndef COMMON_TARVEL_BASE_BASE64_H_
#define COMMON_TARVEL_BASE_BASE64_H_

#include <string>

namespace tarvel {

// Standard base64 text (RFC 4648 alphabet, "=" padding, no line breaks) of the
// bytes in `input`; replaces `*output`. Always true.
bool Base64Encode(const std::string& input, std::string* output);
// The bytes of base64 text. False, leaving `*output` untouched, when the length
// is not a multiple of four or a character is outside the alphabet.
bool Base64Decode(const std::string& input, std::string* output);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_BASE64_H_
