/*
 * Takes a JSON parameter file into a store in two phases. ReadConfigFile parses the file and
 * compares the type of each member with the one registered for its name; ApplyConfigFile then
 * copies the members into the store. Both phases rely on JsonValueType for the mapping from JSON
 * types to value types, so they cannot disagree about it. The caller must run them in this order
 * and skip the second when the first returns false.
 */
#include "sdk/rux/framework/config_file.h"

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/small_file.h"
#include "sdk/rux/framework/language.h"
#include "sdk/rux/framework/param_type_registry.h"
#include "sdk/rux/utils/json_text.h"

namespace tarvel {
namespace rux {
namespace {

// The member as a value of `type`; false for a type no member can carry or a
// member of another type.
bool JsonToValue(const std::string& key, const Json::Value& json, Value::Type type, Value* out) {
  // A kInt match also means that isInt held, so asInt below cannot go out of range. Two undefined
  // types match as well and end in the default branch.
  if (JsonValueType(json) != type) return false;
  switch (type) {
    case Value::kString:
      *out = Value(key, json.asString());
      return true;
    case Value::kInt:
      *out = Value(key, json.asInt());
      return true;
    case Value::kDouble:
      *out = Value(key, json.asDouble());
      return true;
    case Value::kBool:
      *out = Value(key, json.asBool());
      return true;
    case Value::kStrVec:
      *out = Value(key, ReadStrVec(key, json));
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string ConfigFileLanguage(const std::string& language) {
  if (language == LanguageName(kZhHk) || language == LanguageName(kEnUs)) return language;
  return LanguageName(kZhCn);
}

Value::Type JsonValueType(const Json::Value& json) {
  switch (json.type()) {
    case Json::intValue:
    case Json::uintValue:
      // Signedness does not matter, only the range: 20000 maps to kInt, 3000000000 to kUndefined.
      return json.isInt() ? Value::kInt : Value::kUndefined;
    case Json::realValue:
      return Value::kDouble;
    case Json::stringValue:
      return Value::kString;
    case Json::booleanValue:
      return Value::kBool;
    case Json::arrayValue:
      return Value::kStrVec;
    default:
      return Value::kUndefined;
  }
}

std::vector<std::string> ReadStrVec(const std::string& key, const Json::Value& json) {
  std::vector<std::string> items;
  if (!json.isArray()) return items;
  for (Json::ArrayIndex i = 0; i < json.size(); ++i) {
    if (!json[i].isString()) {
      LOG(ERROR) << "Node " << key << ": Member " << i << " is not of string type";
      // The strings before the bad member are kept: ["a", 2, "b"] gives just "a" and a record
      // about member 1.
      break;
    }
    items.push_back(json[i].asString());
  }
  return items;
}

bool ReadConfigFile(const std::string& path, const ConfigFileStyle& style, Json::Value* root) {
  if (style.log_reading) LOG(INFO) << "Reading config file: " << path;
  std::string text;
  const SmallFileRead read = ReadSmallFile(path, kMaxSmallFileSize, &text);
  if (read != SmallFileRead::kOk) {
    // A file that cannot be opened gets no refusal record, so with log_open_failure off a missing
    // optional file stays silent. The record below follows any failed read, not just a failed
    // opening.
    if (read != SmallFileRead::kCannotOpen && style.log_rejection) {
      LogSmallFileRefusal(read, path, kMaxSmallFileSize);
    }
    if (style.log_open_failure) LOG(ERROR) << "Failed opening config file: " << path;
    return false;
  }
  if (!ParseJsonText(text, root)) {
    if (style.log_rejection) LOG(ERROR) << "Failed parsing config file: " << path;
    return false;
  }
  // From here on root already holds the parsed document, so after a false return its content must
  // not be used.
  if (!root->isObject()) {
    if (style.log_rejection) LOG(ERROR) << "Unexpected format in config file: " << path;
    return false;
  }
  for (auto it = root->begin(); it != root->end(); ++it) {
    if (it->isObject()) {
      if (style.log_rejection) LOG(ERROR) << "Unexpected format in config file: " << path;
      return false;
    }
    const std::string name = it.name();
    const Value::Type mapped = JsonValueType(*it);
    const std::string expected = ParamTypeRegistry::Instance().TypeNameOf(name);
    // An array is judged by its type alone. Its elements are first looked at in ReadStrVec, which
    // cuts the list at a member that is not a string.
    if (ParamTypeRegistry::TypeName(mapped) != expected) {
      if (style.log_rejection) {
        LOG(ERROR) << "Unexpected type (" << static_cast<int>(mapped) << ") for parameter " << name
                   << " in config file " << path << ". Expecting " << expected;
      }
      return false;
    }
  }
  return true;
}

void ApplyConfigFile(const Json::Value& root, const ConfigFileStyle& style,
                     const std::set<std::string>& read_elsewhere, InfoBase* store) {
  for (auto it = root.begin(); it != root.end(); ++it) {
    const std::string name = it.name();
    if (read_elsewhere.count(name) != 0) continue;
    Value held;
    if (store->Has(name)) store->Get(name, &held);
    Value replacement;
    // The type wanted is that of the value now in the store, a second test besides the registry's.
    // A held int does not accept a bool member, for example.
    if (!JsonToValue(name, *it, held.GetType(), &replacement)) {
      const std::string& type_name = ParamTypeRegistry::TypeName(held.GetType());
      if (style.name_key_in_warning) {
        LOG(WARNING) << "Key: " << name << ": Unexpected value type: " << type_name;
      } else {
        LOG(WARNING) << "Unexpected value type: " << type_name;
      }
      continue;
    }
    // AddDefault overwrites the held value directly, whereas a store's own Set may refuse, as that
    // of DirEntries does.
    store->AddDefault(name, replacement);
  }
}

}  // namespace rux
}  // namespace tarvel
