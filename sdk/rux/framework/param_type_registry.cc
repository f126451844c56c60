#include "sdk/rux/framework/param_type_registry.h"

#include "common/tarvel/base/logging.h"

namespace tarvel {
namespace rux {

ParamTypeRegistry& ParamTypeRegistry::Instance() {
  // Never destroyed: typed values are checked by threads and destructors
  // that may still run while the library unloads.
  static ParamTypeRegistry* instance = new ParamTypeRegistry;
  return *instance;
}

ParamTypeRegistry::ParamTypeRegistry() {
  CHECK(pthread_rwlock_init(&lock_, nullptr) == 0) << "Fail to init rwlock";
}

void ParamTypeRegistry::Register(const std::string& key, const std::string& type_name) {
  pthread_rwlock_wrlock(&lock_);
  types_.emplace(key, type_name);
  pthread_rwlock_unlock(&lock_);
}

bool ParamTypeRegistry::Matches(const std::string& key, Value::Type type) {
  const std::string& given = TypeName(type);
  pthread_rwlock_rdlock(&lock_);
  auto it = types_.find(key);
  bool match = (it == types_.end() ? TypeName(Value::kUndefined) : it->second) == given;
  pthread_rwlock_unlock(&lock_);
  return match;
}

std::string ParamTypeRegistry::TypeNameOf(const std::string& key) {
  pthread_rwlock_rdlock(&lock_);
  auto it = types_.find(key);
  std::string name = it == types_.end() ? TypeName(Value::kUndefined) : it->second;
  pthread_rwlock_unlock(&lock_);
  return name;
}

const std::string& ParamTypeRegistry::TypeName(Value::Type type) {
  static const std::string* const kNames = new std::string[9]{
      "undefined", "string", "Buf", "int", "double", "CallBackBasePtr", "bool", "StrVec", "Handle"};
  int index = static_cast<int>(type);
  return (index >= 0 && index < 9) ? kNames[index] : kNames[0];
}

}  // namespace rux
}  // namespace tarvel
