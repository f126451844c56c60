#ifndef SDK_RUX_FRAMEWORK_SERVICE_BASE_H_
#define SDK_RUX_FRAMEWORK_SERVICE_BASE_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/tarvel/base/mutex.h"
#include "quenlo6/parameter.h"
#include "quenlo6/service.h"
#include "sdk/rux/framework/hook_base.h"

namespace tarvel {
namespace rux {

class SettingsSource;
class SpeechRuxImpl;

// The base of every service the SDK hands to a host. It does what is the same
// for all of them: the key check of each request against the rules of the
// service's type, the remembered user handle and the request hooks; the
// service's own handler is DoInvoke. The registry drives the life cycle
// through Init, Deinit and the use count.
class ServiceBase : public Service {
 public:
  ServiceBase();
  ServiceBase(const ServiceBase&) = delete;
  ServiceBase& operator=(const ServiceBase&) = delete;
  // Deletes no hook: the service does not own them.
  ~ServiceBase() override;

  // A request that fails the key check is answered with
  // TARVEL_RUX_ERR_INVALID_PARAM; neither hooks nor the handler run then.
  Parameter Invoke(const Parameter& request) final;
  virtual bool Init();
  virtual Parameter DoInvoke(const Parameter& request) = 0;
  virtual bool Deinit();
  // Both return the new use count; Release never takes it below 0.
  virtual uint32_t AddRef();
  virtual uint32_t Release();
  // Whether the host may give the service back on the calling thread. A
  // service whose de-initialisation waits for threads of its own refuses it
  // on those threads, where the wait could never end.
  virtual bool IsReleasableHere();
  // Whether the calling thread runs a callback of the service, where a wait
  // for the service's own threads could never end.
  virtual bool IsInOwnCallback();

  void SetType(const std::string& type);
  std::string GetType() const;
  void SetOwner(SpeechRuxImpl* owner);
  SpeechRuxImpl* GetOwner() const;
  void SetSettingsSource(SettingsSource* settings);
  uint32_t UseCount() const;
  uint32_t InstanceId() const;

  void SetUserHandle(void* handle);
  // Writes the handle and returns true once one has been stored; otherwise
  // leaves `handle` untouched and returns false.
  bool GetUserHandle(void** handle) const;

  // Registers the request rules of this service's type; repeating it changes
  // nothing.
  void RegisterParams();

  bool AddPreHook(HookBase* hook);
  bool AddPostHook(HookBase* hook);
  // Removes every occurrence of the hook.
  bool RemovePreHook(HookBase* hook);
  bool RemovePostHook(HookBase* hook);
  void ClearPreHooks();
  void ClearPostHooks();

  // The owner's TARVEL_RUX_ENABLE_SHARE_CPU setting; false without an owner or
  // when the setting cannot be read.
  bool IsShareCpuEnabled() const;

 private:
  Parameter InvokeChecked(const Parameter& request);

  SpeechRuxImpl* owner_ = nullptr;
  SettingsSource* settings_ = nullptr;
  std::string type_;
  std::atomic<uint32_t> use_count_{0};

  mutable RWLock handle_lock_;
  bool handle_set_ GUARDED_BY(handle_lock_) = false;
  void* handle_ GUARDED_BY(handle_lock_) = nullptr;

  Mutex hooks_mutex_;
  std::vector<HookBase*> pre_hooks_ GUARDED_BY(hooks_mutex_);
  std::vector<HookBase*> post_hooks_ GUARDED_BY(hooks_mutex_);

  std::atomic<uint32_t> instance_id_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_SERVICE_BASE_H_
