#ifndef SDK_RUX_SERVICES_NETWORK_MANAGER_NETWORK_MANAGER_H_
#define SDK_RUX_SERVICES_NETWORK_MANAGER_NETWORK_MANAGER_H_

#include "quenlo6/parameter.h"
#include "sdk/rux/framework/service_base.h"

namespace tarvel {
namespace rux {

class NetworkManagerComponent;

// The host's view of its SDK object's network component: it reads the
// host-to-address map, adds overrides and sets the bind settings.
class NetworkManager : public ServiceBase {
 public:
  NetworkManager();
  ~NetworkManager() override;

  // Acquires the owner's network component.
  bool Init() override;
  Parameter DoInvoke(const Parameter& request) override;
  // Releases the component.
  bool Deinit() override;

 private:
  void SetGetHostIpMap(const Parameter& request, Parameter* result);
  void SetBind(const Parameter& request);

  NetworkManagerComponent* component_ = nullptr;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_SERVICES_NETWORK_MANAGER_NETWORK_MANAGER_H_
