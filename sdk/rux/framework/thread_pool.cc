/*
 * Builds one shared pool of size 8 on first use; AddTask() schedules on whichever pool the caller
 * passes.
 */
#include "sdk/rux/framework/thread_pool.h"

#include "common/tarvel/base/logging.h"

namespace tarvel {
namespace rux {

FixedSizeThreadPool* GlobalFixedThreadPool() {
  static FixedSizeThreadPool pool(8);
  return &pool;
}

void AddTask(ThreadPoolInterface* pool, const Task& task) {
  LOG(INFO) << "Adding new task";
  pool->Schedule(task);
}

}  // namespace rux
}  // namespace tarvel
