#include "common/tarvel/base/run_task.h"

#include <cxxabi.h>

#include <exception>

#include "common/tarvel/base/logging.h"

namespace tarvel {

void RunTask(const Task& task) {
  if (!task) return;
  try {
    task();
  } catch (abi::__forced_unwind&) {
    throw;  // the thread is ending through pthread_exit; let it
  } catch (const std::exception& e) {
    LOG(ERROR) << "Task failed: " << e.what();
  } catch (...) {
    LOG(ERROR) << "Task failed";
  }
}

}  // namespace tarvel
