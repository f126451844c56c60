#ifndef COMMON_TARVEL_BASE_RUN_TASK_H_
#define COMMON_TARVEL_BASE_RUN_TASK_H_

#include "common/tarvel/base/thread_pool_interface.h"

namespace tarvel {

// Runs `task` unless it is empty. An exception it throws becomes an ERROR
// record "Task failed: <reason>", so that it cannot end the worker thread, and
// with it the process, nor leave the worker's bookkeeping half done.
void RunTask(const Task& task);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_RUN_TASK_H_
