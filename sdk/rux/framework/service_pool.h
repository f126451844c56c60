#ifndef SDK_RUX_FRAMEWORK_SERVICE_POOL_H_
#define SDK_RUX_FRAMEWORK_SERVICE_POOL_H_

#include <map>
#include <set>
#include <string>

#include "common/tarvel/base/mutex.h"

namespace tarvel {
namespace rux {

class ServiceBase;

// De-initialised service instances kept for reuse, at most kMaxIdlePerType of
// each type. The pool owns the instances it holds.
class ServicePool {
 public:
  static constexpr size_t kMaxIdlePerType = 2;

  ServicePool() = default;
  ServicePool(const ServicePool&) = delete;
  ServicePool& operator=(const ServicePool&) = delete;
  // Deletes no instance: Clear does.
  ~ServicePool() = default;

  // Hands out the idle instance of the type with the lowest address.
  bool Take(const std::string& type, ServiceBase** service);
  // False when the instance is null or its type already has a full set; the
  // caller keeps the instance then.
  bool Put(ServiceBase* service);
  // Deletes every idle instance.
  void Clear();

 private:
  Mutex mutex_;
  std::map<std::string, std::set<ServiceBase*>> idle_ GUARDED_BY(mutex_);
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_SERVICE_POOL_H_
