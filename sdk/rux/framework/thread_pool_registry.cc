#include "sdk/rux/framework/thread_pool_registry.h"

#include "common/tarvel/base/dynamic_thread_pool.h"
#include "common/tarvel/base/logging.h"

namespace tarvel {
namespace rux {

namespace {

constexpr char kDefaultPoolName[] = "default";
constexpr int kDefaultPoolThreads = 4;
// How long the end of the process waits for running tasks to finish.
constexpr int64_t kExitGraceMs = 2000;

}  // namespace

ThreadPoolRegistry* ThreadPoolRegistry::Instance() {
  // Created after the flags and the other objects made as the library loads,
  // so destroyed before them: queued tasks still find what they use.
  static ThreadPoolRegistry instance;
  return &instance;
}

ThreadPoolRegistry::ThreadPoolRegistry() {
  ThreadPoolInterface* default_pool = new DynamicThreadPool(kDefaultPoolThreads);
  pools_[kDefaultPoolName] = default_pool;
}

ThreadPoolRegistry::~ThreadPoolRegistry() {
  for (auto& entry : pools_) {
    // exit() on one of a pool's own workers (a FATAL record there) runs this
    // on that worker, which the pool's destructor would wait for without end;
    // that pool is left to the end of the process.
    auto* dynamic = dynamic_cast<DynamicThreadPool*>(entry.second);
    if (dynamic != nullptr && dynamic->IsOwnWorkerThread()) continue;
    // A task that does not end (a recognition session that the host never
    // released keeps its receiving loop running) must not hold the process
    // forever: after a grace period its pool is left to the end of the
    // process too.
    if (dynamic != nullptr && !dynamic->WaitUntilIdle(kExitGraceMs)) {
      LOG(WARNING) << "Pool " << entry.first << " still runs tasks at exit; leaving it running";
      continue;
    }
    delete entry.second;
  }
}

ThreadPoolInterface* ThreadPoolRegistry::Default() {
  auto found = pools_.find(kDefaultPoolName);
  return found == pools_.end() ? nullptr : found->second;
}

}  // namespace rux
}  // namespace tarvel
