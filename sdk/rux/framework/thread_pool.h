#ifndef SDK_RUX_FRAMEWORK_THREAD_POOL_H_
#define SDK_RUX_FRAMEWORK_THREAD_POOL_H_

#include "common/tarvel/base/fixed_size_thread_pool.h"
#include "common/tarvel/base/thread_pool_interface.h"

namespace tarvel {
namespace rux {

// The process-wide pool of 8 threads, started on the first call and stopped
// when the library unloads.
FixedSizeThreadPool* GlobalFixedThreadPool();

void AddTask(ThreadPoolInterface* pool, const Task& task);

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_THREAD_POOL_H_
