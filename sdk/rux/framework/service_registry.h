#ifndef SDK_RUX_FRAMEWORK_SERVICE_REGISTRY_H_
#define SDK_RUX_FRAMEWORK_SERVICE_REGISTRY_H_

#include <list>
#include <set>
#include <string>

#include "quenlo6/service.h"
#include "sdk/rux/framework/service_base.h"
#include "sdk/rux/framework/service_pool.h"
#include "sdk/rux/utils/rec_mutex.h"

namespace tarvel {
namespace rux {

class ServiceBase;
class SettingsSource;
class SpeechRuxImpl;

// The services of one SDK object: creates them by type, initialises them,
// keeps the active ones, and on release pools or deletes them. The registry
// owns its active instances.
class ServiceRegistry {
 public:
  ServiceRegistry(SpeechRuxImpl* owner, SettingsSource* settings);
  ServiceRegistry(const ServiceRegistry&) = delete;
  ServiceRegistry& operator=(const ServiceRegistry&) = delete;
  // Deletes no instance: Cleanup does.
  ~ServiceRegistry() = default;

  // An idle instance of the type from the pool, or a new one; initialised and
  // active. Null when the type is unsupported or the service fails to start.
  ServiceBase* GetService(const std::string& type);
  // Only an instance in the active list is touched; any other pointer is
  // refused without being dereferenced, and so is an instance whose release
  // has begun.
  bool ReleaseService(ServiceBase* service);
  // The same for a pointer the host hands back: it is matched by address
  // against the active instances before anything is done with it, and a
  // service that may not be released on the calling thread stays as it is.
  bool ReleaseService(Service* service);
  // Releases every active service in two passes, then empties the pool.
  void Cleanup();
  // Whether the calling thread runs a callback of an active service.
  bool IsInServiceCallback();

  ServiceBase* CreateService(const std::string& type);
  bool InitService(ServiceBase* service, const std::string& type);
  bool DestroyService(ServiceBase* service);
  void AddActive(ServiceBase* service);
  // Removes every occurrence.
  void RemoveActive(ServiceBase* service);
  bool IsActive(ServiceBase* service);
  // The active instance at this address, or null; null too while the
  // instance is being released.
  ServiceBase* FindActive(const Service* service);
  // The first active instance of the type, or null.
  ServiceBase* FindService(const std::string& type);

 private:
  SpeechRuxImpl* const owner_;
  SettingsSource* const settings_;
  RecMutex lock_;
  std::list<ServiceBase*> active_;
  // Active instances inside their Deinit: they leave the list once it has
  // returned.
  std::set<ServiceBase*> releasing_ GUARDED_BY(lock_);
  ServicePool pool_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_SERVICE_REGISTRY_H_
