#ifndef SDK_RUX_FRAMEWORK_RUX_PARAM_BUDDY_H_
#define SDK_RUX_FRAMEWORK_RUX_PARAM_BUDDY_H_

#include <string>

#include "sdk/rux/framework/info_set.h"
#include "sdk/rux/framework/rux_param_buddy_keys.h"

namespace tarvel {
namespace rux {

// The SDK-wide basics: application key, directories, language, logging,
// user information and the version text of the base directory.
//
// The application key a store keeps depends on its language: zh_cn keeps the
// key it is given; zh_hk and en_us always keep the key their deployment
// configured (the TARVEL_RUX_APP_KEY member of the language's configuration
// file); zh_tw keeps none. No key is ever written to the log.
class RuxParamBuddy : public InfoBase {
 public:
  RuxParamBuddy(const std::string& language, const std::string& base_dir,
                const std::string& rw_dir);

  bool Set(const std::string& key, const Value& value) override;
  bool Get(const std::string& key, Value* value) const override;

 private:
  void RegisterDefaults();
  void SetDefaults();
  void LoadVersion();
  void LoadConfiguredAppKey();
  void ApplyAppKey(Value* held, const Value& given) REQUIRES(lock_);

  // Set once by the constructor; empty when the deployment configured none.
  std::string app_key_zh_hk_;
  std::string app_key_en_us_;
};

// True for 32 upper-case hexadecimal digits.
bool IsWellFormedAppKey(const std::string& key);

enum class ConfiguredAppKey { kFound, kMissing, kMalformed };

// The TARVEL_RUX_APP_KEY member of a configuration file into `key`, which is
// left alone unless the key is found well formed. Missing covers a missing or
// refused file and a file without the member. Writes no record.
ConfiguredAppKey ReadConfiguredAppKey(const std::string& config_path, std::string* key);

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_RUX_PARAM_BUDDY_H_
