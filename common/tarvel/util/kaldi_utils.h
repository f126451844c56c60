#ifndef COMMON_TARVEL_UTIL_KALDI_UTILS_H_
#define COMMON_TARVEL_UTIL_KALDI_UTILS_H_

#include <string>

namespace kaldi {

// "'a'" for a printable character, else "[character N]" with its signed value.
std::string CharToText(char c);

// Sleeps for whole milliseconds, the fraction truncated.
void SleepSeconds(float seconds);

}  // namespace kaldi

#endif  // COMMON_TARVEL_UTIL_KALDI_UTILS_H_
