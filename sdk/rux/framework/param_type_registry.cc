/*
 * Keeps the table that decides which value type a key may carry, as type names under a
 * reader-writer lock. Registration fills it, and the checks in Value and Parameter look keys up
 * through Matches, which compares names rather than enum numbers.
 */
#include "sdk/rux/framework/param_type_registry.h"

namespace tarvel {
namespace rux {

ParamTypeRegistry& ParamTypeRegistry::Instance() {
  // Never destroyed: typed values are checked by threads and destructors
  // that may still run while the library unloads.
  static ParamTypeRegistry* instance = new ParamTypeRegistry;
  return *instance;
}

void ParamTypeRegistry::Register(const std::string& key, const std::string& type_name) {
  lock_.WriterLock();
  types_.emplace(key, type_name);
  lock_.Unlock();
}

bool ParamTypeRegistry::Matches(const std::string& key, Value::Type type) {
  const std::string& given = TypeName(type);
  lock_.ReaderLock();
  auto it = types_.find(key);
  bool match = (it == types_.end() ? TypeName(Value::kUndefined) : it->second) == given;
  lock_.Unlock();
  return match;
}

std::string ParamTypeRegistry::TypeNameOf(const std::string& key) {
  lock_.ReaderLock();
  auto it = types_.find(key);
  // Copied while the lock is held, since the caller uses it after release.
  std::string name = it == types_.end() ? TypeName(Value::kUndefined) : it->second;
  lock_.Unlock();
  return name;
}

const std::string& ParamTypeRegistry::TypeName(Value::Type type) {
  // Indexed by the number of Value::Type, so the order must follow that enum; a number outside 0
  // to 8 reads as "undefined".
  static const std::string* const kNames = new std::string[9]{
      "undefined", "string", "Buf", "int", "double", "CallBackBasePtr", "bool", "StrVec", "Handle"};
  int index = static_cast<int>(type);
  return (index >= 0 && index < 9) ? kNames[index] : kNames[0];
}

}  // namespace rux
}  // namespace tarvel
