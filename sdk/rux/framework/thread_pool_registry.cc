#include "sdk/rux/framework/thread_pool_registry.h"

#include "common/tarvel/base/dynamic_thread_pool.h"

namespace tarvel {
namespace rux {

namespace {

constexpr char kDefaultPoolName[] = "default";
constexpr int kDefaultPoolThreads = 4;

}  // namespace

ThreadPoolRegistry* ThreadPoolRegistry::Instance() {
  static ThreadPoolRegistry* const instance = new ThreadPoolRegistry;
  return instance;
}

ThreadPoolRegistry::ThreadPoolRegistry() {
  ThreadPoolInterface* default_pool = new DynamicThreadPool(kDefaultPoolThreads);
  pools_[kDefaultPoolName] = default_pool;
}

ThreadPoolInterface* ThreadPoolRegistry::Default() {
  auto found = pools_.find(kDefaultPoolName);
  return found == pools_.end() ? nullptr : found->second;
}

}  // namespace rux
}  // namespace tarvel
