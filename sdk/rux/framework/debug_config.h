#ifndef SDK_RUX_FRAMEWORK_DEBUG_CONFIG_H_
#define SDK_RUX_FRAMEWORK_DEBUG_CONFIG_H_

#include <string>

#include "common/tarvel/base/flags.h"
#include "sdk/rux/framework/debug_config_keys.h"
#include "sdk/rux/framework/info_set.h"

namespace tarvel {
namespace rux {

// The folder of the per-language debug configuration files (and of the
// initialisation override file). Not world-writable by default.
DECLARE_string(debug_config_dir);

// Debug parameters: built-in defaults, overridden from the language's debug
// configuration file, which is normally absent.
class DebugConfig : public InfoBase {
 public:
  DebugConfig(const std::string& language, const std::string& base_dir, const std::string& rw_dir);

  bool Set(const std::string& key, const Value& value) override;
  bool Get(const std::string& key, Value* value) const override;

  std::string FilePath() const;

 private:
  void Initialize();
  void SetDefaults();
  void Load();
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_DEBUG_CONFIG_H_
