#ifndef SDK_RUX_FRAMEWORK_SETTING_READS_H_
#define SDK_RUX_FRAMEWORK_SETTING_READS_H_

#include <atomic>
#include <string>

#include "sdk/rux/framework/info_set.h"

namespace tarvel {
namespace rux {

// Typed reads of one SDK-wide setting. Each is false, leaving `value` alone,
// without settings, for a key no store holds, or for a value of another type.
bool ReadStringSetting(const InfoSet* settings, const std::string& key, std::string* value);
bool ReadIntSetting(const InfoSet* settings, const std::string& key, int* value);
bool ReadBoolSetting(const InfoSet* settings, const std::string& key, bool* value);

// The text of a string setting; empty when it cannot be read.
std::string StringSetting(const InfoSet* settings, const std::string& key);

inline bool ReadSetting(const InfoSet* settings, const std::string& key, int* value) {
  return ReadIntSetting(settings, key, value);
}
inline bool ReadSetting(const InfoSet* settings, const std::string& key, bool* value) {
  return ReadBoolSetting(settings, key, value);
}

// A service's own value for an SDK-wide setting: once given, it wins over the
// setting. Given and read from any thread.
template <typename T>
class SettingOverride {
 public:
  void Set(T value) {
    value_.store(value);
    given_.store(true);
  }
  // The setting counts again.
  void Forget() { given_.store(false); }

  // The given value, else the setting, else `fallback`.
  T Effective(const InfoSet* settings, const std::string& key, T fallback) const {
    if (given_.load()) return value_.load();
    T value = fallback;
    ReadSetting(settings, key, &value);
    return value;
  }

 private:
  std::atomic<bool> given_{false};
  std::atomic<T> value_{T()};
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_SETTING_READS_H_
