#ifndef COMMON_TARVEL_UTIL_KALDI_UTILS_H_
#define COMMON_TARVEL_UTIL_KALDI_UTILS_H_

#include <string>

namespace kaldi {

// "'a'" for a printable character, else "[character N]" with its signed value.
std::string CharToText(char c);

// Sleeps for whole milliseconds, the fraction truncated.
void SleepSeconds(float seconds);

// Whether the path names something that reads as a stream: a regular file, a
// named pipe or a device (such as /dev/stdin or /dev/null). A folder opens
// as a file stream but every read of it fails.
bool IsReadableAsStream(const std::string& path);

}  // namespace kaldi

#endif  // COMMON_TARVEL_UTIL_KALDI_UTILS_H_
