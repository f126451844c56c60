/*
 * Keeps idle services in one set per type, all under one mutex. Put fills a set up to its limit,
 * Take empties it again, and Clear deletes what is left.
 */
#include "sdk/rux/framework/service_pool.h"

#include "common/tarvel/base/logging.h"
#include "sdk/rux/framework/service_base.h"

namespace tarvel {
namespace rux {

bool ServicePool::Take(const std::string& type, ServiceBase** service) {
  MutexLock lock(&mutex_);
  auto found = idle_.find(type);
  if (found == idle_.end()) return false;
  std::set<ServiceBase*>& instances = found->second;
  *service = *instances.begin();
  instances.erase(instances.begin());
  // No empty set stays in the map, so a type that is found has an instance to hand out.
  if (instances.empty()) idle_.erase(found);
  return true;
}

bool ServicePool::Put(ServiceBase* service) {
  if (service == nullptr) {
    LOG(ERROR) << "Invalid service instance (being NULL)";
    return false;
  }
  const std::string type = service->GetType();
  MutexLock lock(&mutex_);
  std::set<ServiceBase*>& instances = idle_[type];
  // With two instances held, a third is refused and the registry deletes it.
  if (instances.size() >= kMaxIdlePerType) {
    LOG(WARNING) << "Service pool for " << type << " reached upper limit";
    return false;
  }
  instances.insert(service);
  return true;
}

void ServicePool::Clear() {
  MutexLock lock(&mutex_);
  for (auto& [type, instances] : idle_) {
    for (ServiceBase* service : instances) {
      LOG(INFO) << "Destroying service " << service << " (of type " << type << ")";
      // Deleted with the mutex held, so a service's destructor must not call this pool.
      delete service;
    }
  }
  idle_.clear();
}

}  // namespace rux
}  // namespace tarvel
