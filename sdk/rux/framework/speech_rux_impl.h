#ifndef SDK_RUX_FRAMEWORK_SPEECH_RUX_IMPL_H_
#define SDK_RUX_FRAMEWORK_SPEECH_RUX_IMPL_H_

#include <atomic>
#include <memory>
#include <string>

#include "quenlo6/speech_rux.h"
#include "sdk/rux/framework/component.h"
#include "sdk/rux/framework/info_set.h"
#include "sdk/rux/framework/resource_recycler.h"
#include "sdk/rux/framework/service_registry.h"
#include "sdk/rux/framework/settings_source.h"

namespace tarvel {
namespace rux {

// What initialisation hands from the environment step to the settings step.
struct InitParam {
  std::string language;
  std::string base_dir;  // the record's base directory + "/tarvel"
  std::string rw_dir;    // the read-write directory + "/tarvel_rw", or base_dir
  bool lazy_loading = true;
};

// The SDK object. It also serves its settings to the services it owns.
class SpeechRuxImpl : public SpeechRux, public SettingsSource {
 public:
  SpeechRuxImpl();
  ~SpeechRuxImpl() override;

  bool Init(const Parameter& record) override;
  bool SetParam(const Parameter& record) override;
  Service* GetService(const std::string& type) override;
  bool ReleaseService(Service* service) override;
  bool Cleanup() override;

  bool IsInitialized() const { return initialized_.load(); }
  // Whether the calling thread runs a callback of one of the services, where
  // a clean-up would wait for that very thread.
  bool IsInServiceCallback() { return registry_.IsInServiceCallback(); }
  // Null until an initialisation has created the settings.
  InfoSet* GetInfoSet() override { return settings_.get(); }
  const InfoSet* GetInfoSet() const { return settings_.get(); }
  ResourceRecycler* GetRecycler() { return &recycler_; }
  // This object's component of class T, or null.
  template <typename T>
  T* GetComponent() const {
    return FindComponent<T>(components_);
  }

  bool CheckInitParams(const Parameter& record);
  bool SetLocation(const Parameter& record);

  // Environment set-up at initialisation.
  bool InitEnvironment(const Parameter& record);
  bool InitWithParam(const InitParam& param);
  // The text before the last "/" ("\" is no separator), "." when there is
  // none, "/" for a file right under the root.
  static std::string ParentDirectory(const std::string& path);
  static bool ApplyLogFile(const std::string& path);
  static bool ApplyLogLevel(int level);
  static bool ApplyVlogLevel(int level);
  static bool RecoverRwDirectory(const std::string& base_dir, const std::string& rw_dir);
  void StoreDeploymentAppKey(const InitParam& param);
  void ApplySharedCpuCores();
  std::string ReadVersion() const;

 private:
  // The operations themselves; the overrides above run them so that no
  // exception reaches the host.
  // Runs once Init has claimed the object.
  bool DoInit(const Parameter& record);
  bool DoSetParam(const Parameter& record);
  Service* DoGetService(const std::string& type);
  bool DoReleaseService(Service* service);
  bool DoCleanup();

  std::atomic<bool> initialized_{false};
  std::atomic<bool> ready_{false};
  ServiceRegistry registry_;
  std::unique_ptr<InfoSet> settings_;
  // Goes after the components and before the registry.
  ResourceRecycler recycler_;
  ComponentMap components_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_SPEECH_RUX_IMPL_H_
