#ifndef COMMON_TARVEL_BASE_RANDOM_BYTES_H_
#define COMMON_TARVEL_BASE_RANDOM_BYTES_H_

#include <cstddef>

namespace tarvel {

// Fills `length` bytes from the kernel's strong random source; false when the
// source cannot be read.
bool FillRandomBytes(void* buffer, size_t length);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_RANDOM_BYTES_H_
