#ifndef COMMON_TARVEL_BASE_FLAGS_H_
#define COMMON_TARVEL_BASE_FLAGS_H_

#include <cstdint>

namespace tarvel {

// Stack size in bytes of every thread that Thread starts.
extern int32_t flag_default_thread_stacksize;

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_FLAGS_H_
