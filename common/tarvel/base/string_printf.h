#ifndef COMMON_TARVEL_BASE_STRING_PRINTF_H_
#define COMMON_TARVEL_BASE_STRING_PRINTF_H_

#include <string>

namespace tarvel {

// printf-style formatting into a text; short texts never touch the heap.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_STRING_PRINTF_H_
