#include "sdk/rux/framework/service_registry.h"

#include <algorithm>
#include <vector>

#include "common/tarvel/base/logging.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/service_base.h"
#include "sdk/rux/framework/service_creator_for_testing.h"
#include "sdk/rux/services/network_manager/network_manager.h"
#include "sdk/rux/services/online_asr/online_onebox.h"
#include "sdk/rux/services/online_tts/online_tts.h"

namespace tarvel {
namespace rux {

namespace {

// The SDK's own service classes, compared in this fixed order:
// TARVEL_RUX_ONLINE_ONEBOX (OnlineOnebox), TARVEL_RUX_ONLINE_TTS (OnlineTts),
// TARVEL_RUX_NETWORK_MANAGER (NetworkManager). Each joins the chain as its
// class is written; until then its type is unsupported.
ServiceBase* CreateOwnService(const std::string& type) {
  if (type == TARVEL_RUX_ONLINE_ONEBOX) return new OnlineOnebox();
  if (type == TARVEL_RUX_ONLINE_TTS) return new OnlineTts();
  if (type == TARVEL_RUX_NETWORK_MANAGER) return new NetworkManager();
  return nullptr;
}

}  // namespace

ServiceRegistry::ServiceRegistry(SpeechRuxImpl* owner, SettingsSource* settings)
    : owner_(owner), settings_(settings) {}

ServiceBase* ServiceRegistry::GetService(const std::string& type) {
  ServiceBase* service = nullptr;
  if (pool_.Take(type, &service)) {
    LOG(INFO) << "Obtained service (" << type << ") from pool";
  } else {
    service = CreateService(type);
  }
  if (service == nullptr) {
    LOG(ERROR) << "Failed creating " << type << " types of service";
    return nullptr;
  }
  if (!InitService(service, type)) {
    LOG(ERROR) << "Failed initializing " << type << " types of service";
    DestroyService(service);
    return nullptr;
  }
  AddActive(service);
  return service;
}

bool ServiceRegistry::ReleaseService(ServiceBase* service) {
  {
    // Claimed under the list's lock, so that of two releases at once only one
    // de-initialises the instance; the lock is not held across Deinit.
    RecMutexLock lock(&lock_);
    if (!IsActive(service) || releasing_.count(service) > 0) {
      LOG(ERROR) << "Service instance " << service << " not exists";
      return false;
    }
    LOG(INFO) << "Releasing service " << service << " (of type " << service->GetType() << ")";
    service->Release();
    if (service->UseCount() > 0) {
      LOG(INFO) << "Service is still being used";
      return true;
    }
    releasing_.insert(service);
  }
  service->Deinit();
  {
    RecMutexLock lock(&lock_);
    active_.remove(service);
    releasing_.erase(service);
  }
  if (pool_.Put(service)) {
    LOG(INFO) << "Service is stored in pool";
    return true;
  }
  if (DestroyService(service)) return true;
  LOG(ERROR) << "Failed destroying service";
  return false;
}

void ServiceRegistry::Cleanup() {
  // The list's lock is not held while a service is released: a callback of
  // the service may be holding the service's own locks and asking the
  // registry for something meanwhile.
  for (int pass = 0; pass < 2; ++pass) {
    // A release removes its instance from the active list, so walk a copy.
    std::vector<ServiceBase*> snapshot;
    {
      RecMutexLock lock(&lock_);
      snapshot.assign(active_.begin(), active_.end());
    }
    for (ServiceBase* service : snapshot) {
      if (!IsActive(service)) continue;
      const std::string type = service->GetType();
      if (!ReleaseService(service)) {
        LOG(ERROR) << "Failed releasing service " << service << " (of type " << type << ")";
      }
    }
  }
  bool left;
  {
    RecMutexLock lock(&lock_);
    left = !active_.empty();
  }
  if (left) LOG(ERROR) << "There is still service(s) after 2 rounds of cleaning up";
  pool_.Clear();
}

bool ServiceRegistry::IsInServiceCallback() {
  RecMutexLock lock(&lock_);
  for (ServiceBase* service : active_) {
    if (service->IsInOwnCallback()) return true;
  }
  return false;
}

ServiceBase* ServiceRegistry::CreateService(const std::string& type) {
  ServiceBase* service = CreateOwnService(type);
  if (service == nullptr) service = CreateServiceForTesting(type);
  if (service == nullptr) LOG(ERROR) << "Unsupported service type (" << type << ")";
  return service;
}

bool ServiceRegistry::InitService(ServiceBase* service, const std::string& type) {
  if (service == nullptr) {
    LOG(ERROR) << "Invalid service instance (being NULL)";
    return false;
  }
  service->SetType(type);
  service->SetOwner(owner_);
  service->SetSettingsSource(settings_);
  if (service->Init()) {
    service->AddRef();
    service->RegisterParams();
    return true;
  }
  LOG(ERROR) << "Failed initializing " << type << " type of service";
  service->Deinit();
  return false;
}

bool ServiceRegistry::DestroyService(ServiceBase* service) {
  if (service == nullptr) {
    LOG(ERROR) << "Invalid service instance (being NULL)";
    return false;
  }
  LOG(INFO) << "Destroying service " << service << " (of type " << service->GetType() << ")";
  delete service;
  return true;
}

void ServiceRegistry::AddActive(ServiceBase* service) {
  RecMutexLock lock(&lock_);
  active_.push_back(service);
}

void ServiceRegistry::RemoveActive(ServiceBase* service) {
  RecMutexLock lock(&lock_);
  active_.remove(service);
}

bool ServiceRegistry::ReleaseService(Service* service) {
  ServiceBase* active = FindActive(service);
  if (active == nullptr) {
    LOG(ERROR) << "Service instance " << service << " not exists";
    return false;
  }
  // Refused before the use count drops, so the service stays held and usable.
  if (!active->IsReleasableHere()) return false;
  return ReleaseService(active);
}

ServiceBase* ServiceRegistry::FindActive(const Service* service) {
  RecMutexLock lock(&lock_);
  for (ServiceBase* active : active_) {
    if (static_cast<const Service*>(active) == service) {
      return releasing_.count(active) > 0 ? nullptr : active;
    }
  }
  return nullptr;
}

bool ServiceRegistry::IsActive(ServiceBase* service) {
  RecMutexLock lock(&lock_);
  return std::find(active_.begin(), active_.end(), service) != active_.end();
}

ServiceBase* ServiceRegistry::FindService(const std::string& type) {
  RecMutexLock lock(&lock_);
  for (ServiceBase* service : active_) {
    if (service->GetType() == type) return service;
  }
  return nullptr;
}

}  // namespace rux
}  // namespace tarvel
