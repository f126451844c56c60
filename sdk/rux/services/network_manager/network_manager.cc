/*
 * Translates the host's requests into calls on the network component that its SDK object shares
 * with other users. Init takes one counted use of that component, DoInvoke picks a handler by the
 * request's intent, and Deinit or the destructor gives the use back. Requests outside the span
 * between Init and Deinit get a bad-state error.
 */
#include "sdk/rux/services/network_manager/network_manager.h"

#include <set>
#include <string>

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/string_split.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/param_utils.h"
#include "sdk/rux/services/network_manager/network_manager_component.h"

namespace tarvel {
namespace rux {

NetworkManager::NetworkManager() = default;

NetworkManager::~NetworkManager() {
  // A service deleted without Deinit must not keep its component's use.
  if (component_ != nullptr) NetworkManagerComponent::Release(component_);
}

bool NetworkManager::Init() {
  if (GetOwner() == nullptr) {
    LOG(ERROR) << "Network manager has no SDK object";
    return false;
  }
  // A repeated Init keeps the use already held, so a single Release still balances it.
  if (component_ == nullptr) component_ = NetworkManagerComponent::Acquire(GetOwner());
  return ServiceBase::Init();
}

bool NetworkManager::Deinit() {
  if (component_ != nullptr) NetworkManagerComponent::Release(component_);
  // Cleared so that neither a second Deinit nor the destructor releases the same use again.
  component_ = nullptr;
  return ServiceBase::Deinit();
}

Parameter NetworkManager::DoInvoke(const Parameter& request) {
  Parameter result;
  ParamUtils::MakeResult(request, &result);
  if (component_ == nullptr) {
    result.SetParam(TARVEL_RUX_ERROR_CODE, TARVEL_RUX_ERR_BAD_STATE);
    return result;
  }
  const std::string intent = request.GetIntent();
  if (intent == TARVEL_RUX_SET_GET_HOST_IP_MAP) {
    SetGetHostIpMap(request, &result);
  } else if (intent == TARVEL_RUX_NETWORK_BIND) {
    SetBind(request);
  }
  // An intent that matches neither branch returns the result just as MakeResult filled it.
  return result;
}

void NetworkManager::SetGetHostIpMap(const Parameter& request, Parameter* result) {
  if (request.HasParam(TARVEL_RUX_HOST_IP_MAP)) {
    // The true stores the addresses as overrides, which GetIp consults only after the configured
    // defaults.
    component_->SetHostIpMap(request.GetParam(TARVEL_RUX_HOST_IP_MAP).AsString(), true);
  }
  std::set<std::string> entries;
  // This map leaves out overrides, so an address set just above does not show in the reply by
  // itself.
  for (const auto& entry : component_->GetHostIpMap()) {
    entries.insert(entry.first + ":" + entry.second);
  }
  result->SetParam(TARVEL_RUX_HOST_IP_MAP, JoinStringSet(entries, ";"));
}

void NetworkManager::SetBind(const Parameter& request) {
  // Without a host name the settings go to "*", which serves hosts that have no entry of their
  // own.
  const std::string host = request.HasParam(TARVEL_RUX_HOST_NAME)
                               ? request.GetParam(TARVEL_RUX_HOST_NAME).AsString()
                               : std::string("*");
  if (request.HasParam(TARVEL_RUX_NETWORK_BIND_INTERFACE)) {
    component_->SetBindInterface(request.GetParam(TARVEL_RUX_NETWORK_BIND_INTERFACE).AsString(),
                                 host);
  }
  if (request.HasParam(TARVEL_RUX_NETWORK_BIND_IP)) {
    component_->SetBindIp(request.GetParam(TARVEL_RUX_NETWORK_BIND_IP).AsString(), host);
  }
}

}  // namespace rux
}  // namespace tarvel
