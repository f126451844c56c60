#ifndef SDK_RUX_FRAMEWORK_DIR_ENTRIES_H_
#define SDK_RUX_FRAMEWORK_DIR_ENTRIES_H_

#include <string>

#include "sdk/rux/framework/dir_entries_keys.h"
#include "sdk/rux/framework/info_set.h"

namespace tarvel {
namespace rux {

// The resource directory layout: paths under the read-only directory and the
// read-write directory, some with a per-language folder. Never modifiable.
class DirEntries : public InfoBase {
 public:
  DirEntries(const std::string& language, const std::string& base_dir, const std::string& rw_dir);

  bool Set(const std::string& key, const Value& value) override;
  bool Get(const std::string& key, Value* value) const override;

  // "cn", "yue" or "en"; empty, with an ERROR record, for any other language.
  std::string LanguageDirCode() const;

 private:
  void Fill();
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_DIR_ENTRIES_H_
