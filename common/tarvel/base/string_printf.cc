/*
 * Formats into a fixed stack buffer first, and formats a second time into a heap buffer of the
 * exact size when the result is too long.
 */
#include "common/tarvel/base/string_printf.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace tarvel {

namespace {

constexpr size_t kStackBufferSize = 512;

}  // namespace

std::string StringPrintf(const char* format, ...) {
  char stack_buffer[kStackBufferSize];
  va_list args;
  va_start(args, format);
  va_list second_pass;
  // The first vsnprintf uses up args, so a second pass needs its own copy, taken beforehand.
  va_copy(second_pass, args);
  int length = std::vsnprintf(stack_buffer, sizeof(stack_buffer), format, args);
  va_end(args);

  std::string text;
  if (length < 0) {
    // A format the C library cannot apply gives nothing.
  } else if (static_cast<size_t>(length) < sizeof(stack_buffer)) {
    text.assign(stack_buffer, length);
  } else {
    // The length leaves out the terminating zero: 511 characters still fit the stack buffer, while
    // 512 come here and need 513 bytes.
    std::vector<char> heap_buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(heap_buffer.data(), heap_buffer.size(), format, second_pass);
    text.assign(heap_buffer.data(), length);
  }
  va_end(second_pass);
  return text;
}

}  // namespace tarvel
