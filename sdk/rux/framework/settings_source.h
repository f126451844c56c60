#ifndef SDK_RUX_FRAMEWORK_SETTINGS_SOURCE_H_
#define SDK_RUX_FRAMEWORK_SETTINGS_SOURCE_H_

namespace tarvel {
namespace rux {

class InfoSet;

// How a service reaches the SDK-wide settings of the SDK object that owns it.
// The SDK object implements it; the registry hands it to every service it
// initialises together with the owner.
class SettingsSource {
 public:
  // Null while the owner has no settings yet.
  virtual InfoSet* GetInfoSet() = 0;

 protected:
  ~SettingsSource() = default;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_SETTINGS_SOURCE_H_
