#ifndef SDK_RUX_FRAMEWORK_PARAM_TYPE_REGISTRY_H_
#define SDK_RUX_FRAMEWORK_PARAM_TYPE_REGISTRY_H_

#include <map>
#include <string>

#include "common/tarvel/base/mutex.h"
#include "quenlo6/parameter.h"

namespace tarvel {
namespace rux {

// The process-wide table from key text to the name of the value type the key
// carries. It is filled while the library loads and only read afterwards.
class ParamTypeRegistry {
 public:
  static ParamTypeRegistry& Instance();

  // Inserts the pair unless the key is present: a key keeps its first type.
  void Register(const std::string& key, const std::string& type_name);
  // True when the key's registered type is `type`; an unregistered key
  // counts as "undefined".
  bool Matches(const std::string& key, Value::Type type);
  std::string TypeNameOf(const std::string& key);
  static const std::string& TypeName(Value::Type type);

 private:
  ParamTypeRegistry() = default;
  ~ParamTypeRegistry() = delete;

  RWLock lock_;
  std::map<std::string, std::string> types_ GUARDED_BY(lock_);
};

class ParamTypeRegisterer {
 public:
  ParamTypeRegisterer(const std::string& key, const std::string& type_name) {
    ParamTypeRegistry::Instance().Register(key, type_name);
  }
};

}  // namespace rux
}  // namespace tarvel

// Defines a key constant holding its own name. The typed form registers the
// key's value type right after the constant is built, in the same file, so
// no load-time code can see the constant empty or the key unregistered.
#define TARVEL_RUX_NAME(name) const std::string name = #name
#define TARVEL_RUX_TYPED_KEY(name, type_name) \
  TARVEL_RUX_NAME(name);                      \
  static const ::tarvel::rux::ParamTypeRegisterer name##_type_registerer(name, type_name)

#endif  // SDK_RUX_FRAMEWORK_PARAM_TYPE_REGISTRY_H_
