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
  // Created on first call; destroyed as the process ends or the library
  // unloads, when each pool runs the tasks still queued and joins its
  // workers (except a pool on whose worker the process is ending).
  static ThreadPoolRegistry* Instance();

  ThreadPoolInterface* Default();

 private:
  ThreadPoolRegistry();
  ~ThreadPoolRegistry();
  ThreadPoolRegistry(const ThreadPoolRegistry&) = delete;
  ThreadPoolRegistry& operator=(const ThreadPoolRegistry&) = delete;

  // Filled by the constructor and never changed after, so lookups need no
  // lock.
  std::unordered_map<std::string, ThreadPoolInterface*> pools_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_THREAD_POOL_REGISTRY_H_
