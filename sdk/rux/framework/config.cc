#include "sdk/rux/framework/config.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/string_split.h"
#include "sdk/rux/utils/json_text.h"

namespace tarvel {
namespace rux {
namespace {

constexpr char kTag[] = "[rux.Config] ";
// The JSON reader refuses documents that nest deeper than this (a scalar
// counts as a level), and jsoncpp frees a value recursively: a deeper
// document would neither load back nor be safe to hold.
constexpr size_t kMaxNesting = 1000;

// Members of an object source go into an object target; a member that is an
// object in the target takes the source's member by merging, so a scalar
// never replaces an object.
void Merge(Json::Value* target, const Json::Value& source) {
  // This also ends the recursion when the target holds an object and the source something else.
  // Merging {"a": 5, "c": 2} into {"a": {"b": 1}} keeps "a" as it is and adds "c", which gives
  // {"a": {"b": 1}, "c": 2}.
  if (!target->isObject() || !source.isObject()) return;
  for (const std::string& name : source.getMemberNames()) {
    // The lookup uses find because operator[] on a mutable value would insert a null member for a
    // missing name.
    const Json::Value* existing = target->find(name.data(), name.data() + name.size());
    if (existing != nullptr && existing->isObject()) {
      Merge(&(*target)[name], source[name]);
    } else {
      (*target)[name] = source[name];
    }
  }
}

// The levels of the value: 1 for a scalar or an empty container.
size_t NestingDepth(const Json::Value& value) {
  size_t deepest = 1;
  // An explicit stack replaces recursion, so that a very deep value cannot exhaust the call stack
  // while it is being measured. For {"a": [1]} the object is level 1, the array level 2 and the
  // number level 3, so the result is 3.
  std::vector<std::pair<const Json::Value*, size_t>> pending = {{&value, 1}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    if (node->isArray() || node->isObject()) {
      for (const Json::Value& child : *node) pending.push_back({&child, depth + 1});
    }
  }
  return deepest;
}

// An empty array passes, so GetStrVec succeeds on it and gives an empty list.
bool IsStringArray(const Json::Value& value) {
  if (!value.isArray()) return false;
  for (const Json::Value& element : value) {
    if (!element.isString()) return false;
  }
  return true;
}

// Null and the empty array are refused. Only the first element of an array is looked at: ["a", 1]
// can be stored, but GetStrVec will not read it back, since IsStringArray checks each element.
bool IsStorableJson(const Json::Value& value) {
  switch (value.type()) {
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::stringValue:
    case Json::booleanValue:
    case Json::objectValue:
      return true;
    case Json::arrayValue:
      return !value.empty() && value[0].isString();
    default:
      return false;
  }
}

}  // namespace

// A default Json::Value is null. Load takes that as "nothing loaded yet", and PutValue lets it
// become an object on the first write.
Config::Config() : root_(new Json::Value()) {}

Config::~Config() = default;

bool Config::Load(std::istream& in, bool replace) {
  std::ostringstream text;
  text << in.rdbuf();
  Json::Value parsed;
  // Parsing goes into a local value, so bad text returns before root_ has been touched.
  if (!ParseJsonText(text.str(), &parsed)) {
    LOG(ERROR) << kTag << "Failed to read config stream due to bad format";
    return false;
  }
  // Nothing demands an object here, so an array or a scalar can become the whole document. After
  // the swap the old document sits in the local value and is freed on return.
  if (replace || root_->isNull()) {
    root_->swap(parsed);
    return true;
  }
  // Merge returns silently when either side is not an object, so without this test Load would
  // report success for a stream it had ignored.
  if (!root_->isObject() || !parsed.isObject()) {
    LOG(ERROR) << kTag << "Failed to merge config stream: only an object merges into an object";
    return false;
  }
  Merge(root_.get(), parsed);
  return true;
}

bool Config::LoadFile(const std::string& path, bool replace) {
  std::ifstream in(path);
  if (!in.is_open()) {
    LOG(ERROR) << kTag << "Failed to open config file for reading:" << path;
    return false;
  }
  return Load(in, replace);
}

bool Config::Save(std::ostream& out, int format) const {
  if (!WriteDocument(out, format)) return false;
  // A small document may still sit in the stream's buffer: only a flush
  // tells whether it reached its end.
  if (!out.flush()) {
    LOG(ERROR) << kTag << "Failed to write config stream";
    return false;
  }
  return true;
}

bool Config::SaveFile(const std::string& path, int format) const {
  std::ofstream out(path, std::ios::trunc);
  if (!out.is_open()) {
    LOG(ERROR) << kTag << "Failed to open config file for writing:" << path;
    return false;
  }
  if (!WriteDocument(out, format)) return false;
  // Buffered bytes reach the file, or fail to, only as it closes.
  out.close();
  if (out.fail()) {
    LOG(ERROR) << kTag << "Failed to write config file:" << path;
    return false;
  }
  return true;
}

bool Config::WriteDocument(std::ostream& out, int format) const {
  if (format != 0) {
    LOG(ERROR) << "Unsupported config save format:" << format;
    return false;
  }
  out << Json::StyledWriter().write(*root_);
  return true;
}

bool Config::GetInt(const std::string& path, int* value) const {
  // As in the other getters, a failed lookup or type test leaves the output untouched, so a caller
  // may put a default there beforehand.
  const Json::Value* entry = FindSection(path);
  // An integer of the signed kind may still be beyond an int.
  if (entry == nullptr || entry->type() != Json::intValue || !entry->isInt()) return false;
  *value = entry->asInt();
  return true;
}

bool Config::GetBool(const std::string& path, bool* value) const {
  const Json::Value* entry = FindSection(path);
  if (entry == nullptr || entry->type() != Json::booleanValue) return false;
  *value = entry->asBool();
  return true;
}

bool Config::GetDouble(const std::string& path, double* value) const {
  const Json::Value* entry = FindSection(path);
  // The integer 800 is refused here, while 800.0 is accepted.
  if (entry == nullptr || entry->type() != Json::realValue) return false;
  *value = entry->asDouble();
  return true;
}

bool Config::GetString(const std::string& path, std::string* value) const {
  const Json::Value* entry = FindSection(path);
  if (entry == nullptr || entry->type() != Json::stringValue) return false;
  *value = entry->asString();
  return true;
}

bool Config::GetStrVec(const std::string& path, std::vector<std::string>* values) const {
  const Json::Value* entry = FindSection(path);
  if (entry == nullptr || !IsStringArray(*entry)) return false;
  values->clear();
  for (const Json::Value& element : *entry) values->push_back(element.asString());
  return true;
}

int Config::GetType(const std::string& path) const {
  const Json::Value* entry = FindSection(path);
  if (entry == nullptr) return kNone;
  switch (entry->type()) {
    case Json::intValue:
      return kInt;
    case Json::realValue:
      return kDouble;
    case Json::booleanValue:
      return kBool;
    case Json::stringValue:
      return kString;
    case Json::arrayValue:
      return kArray;
    // An object also ends here, so kNone does not prove that the path is free: SetInt on a path
    // that holds an object is still refused by PutValue.
    default:
      return kNone;
  }
}

bool Config::SetInt(const std::string& path, int value) {
  // The value gets the signed integer type, so a path that already holds 1.5 refuses it.
  return PutValue(path, Json::Value(value));
}

bool Config::SetBool(const std::string& path, bool value) {
  return PutValue(path, Json::Value(value));
}

bool Config::SetDouble(const std::string& path, double value) {
  return PutValue(path, Json::Value(value));
}

bool Config::SetString(const std::string& path, const std::string& value) {
  return PutValue(path, Json::Value(value));
}

bool Config::SetStrVec(const std::string& path, const std::vector<std::string>& values) {
  // The explicit array type makes an empty list be stored as an empty array and not as null.
  // SetJson refuses "[]", but this setter does not go through IsStorableJson.
  Json::Value array(Json::arrayValue);
  for (const std::string& text : values) array.append(text);
  return PutValue(path, array);
}

bool Config::SetJson(const std::string& path, const std::string& json_text) {
  Json::Value parsed;
  if (!ParseJsonText(json_text, &parsed)) return false;
  if (!IsStorableJson(parsed)) {
    LOG(ERROR) << "Unspported type for json_str arg:" << json_text;
    return false;
  }
  return PutValue(path, parsed);
}

std::string Config::ResolvePath(const std::string& key) const { return key; }

std::vector<std::string> Config::PathParts(const std::string& path) const {
  std::vector<std::string> parts;
  // The test comes before ResolvePath, so a subclass is not asked to map an empty key from here.
  if (!path.empty()) SplitStringToVector(ResolvePath(path), ".", &parts);
  return parts;
}

const Json::Value* Config::FindSection(const std::string& path) const {
  const std::vector<std::string> parts = PathParts(path);
  if (parts.empty()) return nullptr;
  const Json::Value* current = root_.get();
  for (const std::string& part : parts) {
    // A null on the way counts as a missing entry and leaves no record, unlike a scalar or an
    // array. With {"a": 1} the path "a.b" finds 1 for "a", then stops at "b" with an ERROR.
    if (current->isNull()) return nullptr;
    if (!current->isObject()) {
      LOG(ERROR) << "Bad section part:" << part;
      return nullptr;
    }
    current = current->find(part.data(), part.data() + part.size());
    if (current == nullptr) return nullptr;
  }
  return current;
}

bool Config::PutValue(const std::string& path, const Json::Value& value) {
  const std::vector<std::string> parts = PathParts(path);
  if (parts.empty()) return false;
  // Each part adds one object level above the value: "a.b" with the value 5 gives the root, "a"
  // and the number, 2 + 1 = 3 levels. A scalar can therefore have at most 999 parts in its path.
  if (parts.size() + NestingDepth(value) > kMaxNesting) {
    LOG(ERROR) << "Section path too deep:" << parts.size() << " parts";
    return false;
  }
  // Walk without creating anything first, so that a refused write leaves the
  // document exactly as it was.
  const Json::Value* current = root_.get();
  bool existed = true;
  for (const std::string& part : parts) {
    if (!current->isNull() && !current->isObject()) {
      LOG(ERROR) << "Bad section part:" << part;
      return false;
    }
    const Json::Value* member =
        current->isObject() ? current->find(part.data(), part.data() + part.size()) : nullptr;
    // From the first missing part on there is nothing left that could conflict, because the write
    // below creates the rest.
    if (member == nullptr) {
      existed = false;
      break;
    }
    current = member;
  }
  // A null entry at the end of the path counts as existing with the null type. With {"a": null},
  // SetInt("a", 1) is refused, while SetInt("a.b", 1) turns "a" into an object.
  if (existed && current->type() != value.type()) return false;
  Json::Value* entry = root_.get();
  // Here operator[] is wanted for creating members, and it turns a null into an object. It must
  // not meet a scalar or an array, which the walk above has ruled out.
  for (const std::string& part : parts) entry = &(*entry)[part];
  *entry = value;
  return true;
}

}  // namespace rux
}  // namespace tarvel
