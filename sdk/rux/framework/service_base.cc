#include "sdk/rux/framework/service_base.h"

#include "sdk/rux/framework/host_boundary.h"

#include <algorithm>
#include <exception>

#include "common/tarvel/base/logging.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/info_set.h"
#include "sdk/rux/framework/param_config_keys.h"
#include "sdk/rux/framework/param_utils.h"
#include "sdk/rux/framework/service_param_repo.h"
#include "sdk/rux/framework/settings_source.h"

namespace tarvel {
namespace rux {

namespace {

std::atomic<uint32_t> last_instance_id{0};

void RemoveAll(std::vector<HookBase*>* hooks, HookBase* hook) {
  hooks->erase(std::remove(hooks->begin(), hooks->end(), hook), hooks->end());
}

}  // namespace

// Ids start at 1 and stay with the instance, also when it is pooled and used again.
ServiceBase::ServiceBase() : instance_id_(++last_instance_id) {}

ServiceBase::~ServiceBase() = default;

Parameter ServiceBase::Invoke(const Parameter& request) {
  Parameter result;
  // The lambda fills result and returns true, so false means there is no answer to pass on and an
  // internal error is built from the request instead.
  if (CallFromHost("Service invocation", false, [&] {
        result = InvokeChecked(request);
        return true;
      })) {
    return result;
  }
  Parameter failed;
  ParamUtils::Instance().MakeResult(request, &failed);
  failed.SetParam(TARVEL_RUX_ERROR_CODE, TARVEL_RUX_ERR_INTERNAL_ERROR);
  return failed;
}

Parameter ServiceBase::InvokeChecked(const Parameter& request) {
  const std::string intent = request.GetIntent();
  VLOG(2) << "Invoking service. The intent: " << intent;

  ParamUtils& rules = ParamUtils::Instance();
  if (!rules.CheckParams(type_, request)) {
    Parameter refusal;
    rules.MakeResult(request, &refusal);
    refusal.SetParam(TARVEL_RUX_ERROR_CODE, TARVEL_RUX_ERR_INVALID_PARAM);
    return refusal;
  }

  // Stored ahead of the hooks and the handler, so both can already read it through GetUserHandle.
  // A request without one keeps the earlier handle.
  if (request.HasParam(TARVEL_RUX_USER_HANDLE)) {
    SetUserHandle(request.GetParam(TARVEL_RUX_USER_HANDLE).AsHandle());
  }

  {
    // Hooks run under the lock, so once RemovePreHook returns on another thread, this list no
    // longer runs the hook. What a pre hook writes is dropped with scratch.
    MutexLock lock(&hooks_mutex_);
    for (HookBase* hook : pre_hooks_) {
      Parameter scratch;
      hook->Run(request, &scratch);
    }
  }

  // Runs without the hook lock, so a slow handler does not hold up calls that change the hooks.
  Parameter result = DoInvoke(request);

  MutexLock lock(&hooks_mutex_);
  for (HookBase* hook : post_hooks_) hook->Run(request, &result);
  return result;
}

bool ServiceBase::Init() { return true; }

// The registry calls this after a failed Init too, so an override must cope with a half-started
// service.
bool ServiceBase::Deinit() { return true; }

bool ServiceBase::IsReleasableHere() { return true; }

bool ServiceBase::IsInOwnCallback() { return false; }

uint32_t ServiceBase::AddRef() { return ++use_count_; }

uint32_t ServiceBase::Release() {
  // A failed exchange reloads count, so zero is tested again before each try. If two threads
  // release a count of 1, one swaps in 0 and the other then reads 0 and returns, instead of
  // wrapping below zero.
  uint32_t count = use_count_.load();
  do {
    if (count == 0) return 0;
  } while (!use_count_.compare_exchange_weak(count, count - 1));
  return count - 1;
}

void ServiceBase::SetType(const std::string& type) { type_ = type; }

std::string ServiceBase::GetType() const { return type_; }

void ServiceBase::SetOwner(SpeechRuxImpl* owner) { owner_ = owner; }

SpeechRuxImpl* ServiceBase::GetOwner() const { return owner_; }

void ServiceBase::SetSettingsSource(SettingsSource* settings) { settings_ = settings; }

uint32_t ServiceBase::UseCount() const { return use_count_.load(); }

uint32_t ServiceBase::InstanceId() const { return instance_id_.load(); }

void ServiceBase::SetUserHandle(void* handle) {
  WriterMutexLock lock(&handle_lock_);
  handle_ = handle;
  // A separate flag lets a null handle count as stored.
  handle_set_ = true;
}

bool ServiceBase::GetUserHandle(void** handle) const {
  ReaderMutexLock lock(&handle_lock_);
  if (!handle_set_) return false;
  *handle = handle_;
  return true;
}

void ServiceBase::RegisterParams() { ServiceParamRepo::Instance().Register(type_); }

bool ServiceBase::AddPreHook(HookBase* hook) {
  MutexLock lock(&hooks_mutex_);
  pre_hooks_.push_back(hook);
  return true;
}

bool ServiceBase::AddPostHook(HookBase* hook) {
  MutexLock lock(&hooks_mutex_);
  post_hooks_.push_back(hook);
  return true;
}

bool ServiceBase::RemovePreHook(HookBase* hook) {
  MutexLock lock(&hooks_mutex_);
  RemoveAll(&pre_hooks_, hook);
  return true;
}

bool ServiceBase::RemovePostHook(HookBase* hook) {
  MutexLock lock(&hooks_mutex_);
  RemoveAll(&post_hooks_, hook);
  return true;
}

void ServiceBase::ClearPreHooks() {
  MutexLock lock(&hooks_mutex_);
  pre_hooks_.clear();
}

void ServiceBase::ClearPostHooks() {
  MutexLock lock(&hooks_mutex_);
  post_hooks_.clear();
}

bool ServiceBase::IsShareCpuEnabled() const {
  if (owner_ == nullptr || settings_ == nullptr) return false;
  const InfoSet* info = settings_->GetInfoSet();
  if (info == nullptr) return false;
  Value enabled;
  if (!info->Get(TARVEL_RUX_ENABLE_SHARE_CPU, &enabled)) return false;
  // A value of another type counts as off and is not converted.
  return enabled.GetType() == Value::kBool && enabled.AsBool();
}

}  // namespace rux
}  // namespace tarvel
