#ifndef SDK_RUX_FRAMEWORK_THREAD_POOL_REGISTRY_H_
#define SDK_RUX_FRAMEWORK_THREAD_POOL_REGISTRY_H_

#include <string>
#include <unordered_map>

#include "common/tarvel/base/thread_pool_interface.h"

namespace tarvel {
namespace rux {

// The process-wide pools by name. It holds one, "default", a dynamic pool of
// 4 threads that runs all background work of the services.
class ThreadPoolRegistry {
 public:
  // Created on first call. It is never destroyed: a pool worker may end the
  // process with exit(), which runs the static destructors on that worker, and
  // a pool cannot be destroyed from one of its own workers.
  static ThreadPoolRegistry* Instance();

  ThreadPoolInterface* Default();

 private:
  ThreadPoolRegistry();
  ~ThreadPoolRegistry() = delete;
  ThreadPoolRegistry(const ThreadPoolRegistry&) = delete;
  ThreadPoolRegistry& operator=(const ThreadPoolRegistry&) = delete;

  // Filled by the constructor and never changed after, so lookups need no
  // lock.
  std::unordered_map<std::string, ThreadPoolInterface*> pools_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_THREAD_POOL_REGISTRY_H_
