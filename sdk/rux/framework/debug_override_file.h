#ifndef SDK_RUX_FRAMEWORK_DEBUG_OVERRIDE_FILE_H_
#define SDK_RUX_FRAMEWORK_DEBUG_OVERRIDE_FILE_H_

#include <string>

namespace tarvel {
namespace rux {

// An optional JSON file in the debug folder that supplies the language and
// the lazy-loading switch when the initialisation record has none. Nothing of
// it is used unless the whole file was read without error.
class DebugOverrideFile {
 public:
  explicit DebugOverrideFile(const std::string& path);

  bool Load(const std::string& path);

  const std::string& Language() const { return language_; }
  bool LazyLoading() const { return lazy_loading_; }
  bool IsEffective() const { return effective_; }

  // The file's place: the debug configuration folder + "/rux_backdoor".
  static std::string DefaultPath();

 private:
  std::string language_ = "zh_cn";
  bool lazy_loading_ = true;
  bool effective_ = false;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_DEBUG_OVERRIDE_FILE_H_
