#ifndef HOST_CODE_PAGE_H_
#define HOST_CODE_PAGE_H_

#include <cstddef>
#include <string>

namespace tarvel {
namespace rux {

// The character set of the host's texts and of the console, as iconv names
// it: "UTF-8" until a host sets another. It serves as both the ANSI and the
// OEM code page of the conversions below.
std::string HostCharset();
// False, and the setting unchanged, for an empty name, when iconv cannot
// convert between the named set and UTF-16, or when the set does not write
// ASCII text as the same single bytes (UTF-16, UTF-32, UTF-7, EBCDIC ...).
bool SetHostCharset(const std::string& charset);

// All conversions pass through UTF-16 and report no errors. A byte that does
// not start a valid sequence of the source becomes U+FFFD (one per byte); a
// lone surrogate of a UTF-16 source becomes U+FFFD; a character that the
// target cannot hold becomes U+FFFD there, or "?" when the target lacks that
// too. Nothing is dropped silently and every call ends.

// From the host's character set to UTF-8.
std::string AnsiToUtf8(const std::string& ansi);
// From UTF-8 to the host's character set.
std::string Utf8ToAnsi(const std::string& utf8);

// Buffer forms: convert the zero-terminated `source` into `out`, which has
// room for `out_size` elements, and give the elements written including the
// terminator. They give 0, and write nothing, when `source` or `out` is null
// or when the converted text and its terminator do not fit.
int WideToOem(const char16_t* source, char* out, size_t out_size);
int AnsiToWide(const char* source, char16_t* out, size_t out_size);
int Utf8ToWide(const char* source, char16_t* out, size_t out_size);
int WideToUtf8(const char16_t* source, char* out, size_t out_size);

}  // namespace rux
}  // namespace tarvel

#endif  // HOST_CODE_PAGE_H_
