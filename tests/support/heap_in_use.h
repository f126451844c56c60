#ifndef TESTS_SUPPORT_HEAP_IN_USE_H_
#define TESTS_SUPPORT_HEAP_IN_USE_H_

#include <malloc.h>

#include <cstdint>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes' own count (g++ ships no header declaring it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tarvel {
namespace testing {

// The bytes of heap the process has allocated and not freed, over all
// threads. Under a sanitizer its allocator's count is taken, which leaves out
// memory held back in quarantine.
inline int64_t HeapInUseBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_HEAP_IN_USE_H_
