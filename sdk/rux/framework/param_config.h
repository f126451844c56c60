#ifndef SDK_RUX_FRAMEWORK_PARAM_CONFIG_H_
#define SDK_RUX_FRAMEWORK_PARAM_CONFIG_H_

#include <string>

#include "sdk/rux/framework/info_set.h"
#include "sdk/rux/framework/param_config_keys.h"

namespace tarvel {
namespace rux {

// Server defaults: loopback, so that nothing leaves the machine unless a
// deployment's configuration file names its servers.
extern const char kDefaultRecognitionServerHost[];
extern const char kDefaultSynthesisServerHost[];
extern const char kDefaultServerAddress[];

// The tunable parameters of the services and the SDK: built-in defaults,
// overridden from the language's configuration file in the read-write
// resource directory.
class ParamConfig : public InfoBase {
 public:
  ParamConfig(const std::string& language, const std::string& base_dir, const std::string& rw_dir);

  bool Set(const std::string& key, const Value& value) override;
  bool Get(const std::string& key, Value* value) const override;

  std::string FilePath() const { return FilePathFor(language(), rw_dir()); }
  // The configuration file that a store of `language` reads.
  static std::string FilePathFor(const std::string& language, const std::string& rw_dir);

 private:
  void Initialize();
  void SetDefaults();
  void Load();
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_PARAM_CONFIG_H_
