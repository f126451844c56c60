/*
 * Walks a parsed JSON document and a tree of rule nodes together, stopping at the first violation.
 * Validate applies the root rule node at ".", a path without steps. Walk follows a path to the
 * values it reaches, JsonRule::Check tests them, and CheckBelow applies the nested rule nodes
 * relative to the value just tested, which leads back into Walk. MakeRule first turns each rule
 * node into a JsonRule whose value lists are ValueKey texts, ready for set lookup. The calls share
 * document_, the root for reference paths, and depth_, so one validator cannot run two checks at
 * once.
 */
#include "sdk/rux/utils/json_validator.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/tarvel/base/logging.h"
#include "sdk/rux/utils/json_text.h"

namespace tarvel {
namespace rux {
namespace {

// Reads and parses a whole JSON file; a failure is logged.
bool ReadJsonFile(const std::string& path, Json::Value* root) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    LOG(ERROR) << "Open JSON file '" << path << "' failed!";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string errors;
  // ParseJsonText leaves its target alone on failure, so the failure branch sets `root` to null
  // itself; the caller then never goes on with an earlier value.
  if (!ParseJsonText(text.str(), root, &errors)) {
    LOG(ERROR) << "Parsing JSON from '" << path << "' failed :\nError Message:" << errors;
    *root = Json::Value();
    return false;
  }
  return true;
}

// The member of a rule node, or null.
const Json::Value* RuleMember(const Json::Value& rule_node, const char* name) {
  // The object test comes first because jsoncpp's find may not be called on an array or a scalar.
  // A rule node of another type thus simply has no members.
  return rule_node.isObject() ? rule_node.find(name, name + std::char_traits<char>::length(name))
                              : nullptr;
}

// A flag counts when it is the boolean true or exactly the string "true"; a missing member, the
// number 1 or "True" leaves it off.
bool IsTrue(const Json::Value* flag) {
  return flag != nullptr &&
         ((flag->isString() && flag->asString() == "true") || (flag->isBool() && flag->asBool()));
}

// Adds the jsoncpp types a rule's type name admits. A name not listed here adds nothing, and
// JsonRule::Check skips the type test when the set stays empty.
void AddTypes(const Json::Value& name, std::set<Json::ValueType>* types) {
  if (!name.isString()) return;
  const std::string text = name.asString();
  if (text == "string") {
    types->insert(Json::stringValue);
  } else if (text == "bool") {
    types->insert(Json::booleanValue);
  } else if (text == "int") {
    // jsoncpp has two integer types and uses the unsigned one for numbers too large for the signed
    // one, so "int" has to admit both.
    types->insert({Json::intValue, Json::uintValue});
  } else if (text == "float") {
    // A whole number written without a fraction, such as 3, parses as an integer; "float" admits
    // it as well as 3.5.
    types->insert({Json::intValue, Json::uintValue, Json::realValue});
  } else if (text == "object") {
    types->insert(Json::objectValue);
  } else if (text == "array") {
    types->insert(Json::arrayValue);
  }
}

// True for the empty string too, as the loop then finds no other character.
bool IsBlank(const std::string& text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
  }
  return true;
}

// The element or member an index or key step leads to, or null when the
// node has none.
const Json::Value* StepInto(const Json::Value& node, const PathArgument& arg) {
  if (arg.kind == PathArgument::kIndex) {
    // The sign is tested before the cast, which would turn -1 into a huge unsigned index. The
    // pointer returned leads into `node` and is good only as long as that value lives unchanged.
    if (!node.isArray() || arg.index < 0 ||
        static_cast<Json::ArrayIndex>(arg.index) >= node.size()) {
      return nullptr;
    }
    return &node[static_cast<Json::ArrayIndex>(arg.index)];
  }
  if (!node.isObject()) return nullptr;
  return node.find(arg.key.data(), arg.key.data() + arg.key.size());
}

// The records of a check are written out of line: a log record's stream is
// large, and the recursive walk would carry one in every frame.
[[gnu::noinline]] int Fail(const JsonPath& path, const char* what) {
  // `what` begins with the ")" that closes the bracket opened here, giving for example "(.id) type
  // not valid".
  LOG(ERROR) << "(" << path.ToString() << what;
  return -1;
}

[[gnu::noinline]] int FailTooDeep(const JsonPath& path, int limit) {
  LOG(ERROR) << "(" << path.ToString() << ") rules nested deeper than " << limit;
  return -1;
}

[[gnu::noinline]] void LogUpperPath(const JsonPath& path) {
  LOG(ERROR) << "upper path (" << path.ToString() << ")";
}

// Writes the length before the bytes, "ab" as "2:ab", so text that itself contains ":" or "]"
// cannot be taken for the end of the piece.
void AppendSized(const char* begin, const char* end, std::string* key) {
  key->append(std::to_string(end - begin)).push_back(':');
  key->append(begin, end);
}

// An array or object whose key is being written, and its next element.
struct OpenContainer {
  const Json::Value* container;
  Json::Value::const_iterator next;
};

// Appends the key of a scalar, or opens that of a container, whose elements
// then follow. Every piece is self-delimiting, so that a concatenation of
// pieces names its parts unambiguously.
void AppendValueKeyStart(const Json::Value& value, std::string* key,
                         std::vector<OpenContainer>* open) {
  switch (value.type()) {
    case Json::nullValue:
      key->push_back('n');
      return;
    case Json::intValue:
      key->append("i").append(std::to_string(value.asLargestInt())).push_back(';');
      return;
    case Json::uintValue:
      key->append("u").append(std::to_string(value.asLargestUInt())).push_back(';');
      return;
    case Json::realValue: {
      // Reals that compare equal share their bits, but for the two zeros.
      const double real = value.asDouble() == 0 ? 0.0 : value.asDouble();
      uint64_t bits = 0;
      std::memcpy(&bits, &real, sizeof bits);
      // The bits are written as an integer, since decimal text rounded to six places would merge
      // 1e-9 and 2e-9. Not-a-number has many bit patterns, hence the one fixed word for it.
      key->append("r").append(std::isnan(real) ? "nan" : std::to_string(bits)).push_back(';');
      return;
    }
    case Json::booleanValue:
      key->append(value.asBool() ? "b1" : "b0");
      return;
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      // Taking both ends keeps zero bytes inside the string, where a C string would stop at the
      // first.
      value.getString(&begin, &end);
      key->push_back('s');
      AppendSized(begin, end, key);
      return;
    }
    case Json::arrayValue:
    case Json::objectValue:
      // The element count and the opening bracket go out now; AppendValueKey writes the elements
      // and the closing bracket. The stack keeps a pointer to `value`, which must therefore
      // outlive the loop there.
      key->append(value.isArray() ? "a" : "o").append(std::to_string(value.size()));
      key->push_back(value.isArray() ? '[' : '{');
      open->push_back({&value, value.begin()});
      return;
  }
}

// Without recursion, so that the deepest document the reader takes fits a
// small thread stack.
void AppendValueKey(const Json::Value& value, std::string* key) {
  std::vector<OpenContainer> open;
  AppendValueKeyStart(value, key, &open);
  // The top of the stack is the innermost unfinished container. {"a":[true]} gives "o1{", then
  // "1:a" and "a1[", then "b1", and the two closings: "o1{1:aa1[b1]}".
  while (!open.empty()) {
    OpenContainer& top = open.back();
    if (top.next == top.container->end()) {
      key->push_back(top.container->isArray() ? ']' : '}');
      open.pop_back();
      continue;
    }
    // Members come in the order of their names, the same for equal objects.
    if (top.container->isObject()) {
      const char* end = nullptr;
      const char* begin = top.next.memberName(&end);
      AppendSized(begin, end, key);
    }
    // The iterator moves on before the element is opened, so that this container resumes at its
    // next element once the nested one is popped.
    const Json::Value& element = *top.next++;
    AppendValueKeyStart(element, key, &open);  // may move `top`
  }
}

template <typename Iterator>
void InsertKeys(Iterator begin, Iterator end, std::set<std::string>* keys) {
  for (; begin != end; ++begin) keys->insert(ValueKey(*begin));
}

}  // namespace

// The type letter is part of the key: the integer 1 gives "i1;" while 1.0 gives a key starting
// with "r", so a rule that allows 1 does not allow 1.0.
std::string ValueKey(const Json::Value& value) {
  std::string key;
  AppendValueKey(value, &key);
  return key;
}

std::string PathArgument::ToString() const {
  switch (kind) {
    case kIndex:
      return "[" + std::to_string(index) + "]";
    case kKey:
      return "." + key;
    case kWildcard:
      return "[*]";
    default:
      return "";
  }
}

// No arguments are supplied here, so a "%" standing as a member step adds no step.
JsonPath::JsonPath(const std::string& path) { MakePath(path, {}); }

JsonPath::JsonPath(const std::string& path, const PathArgument& a1, const PathArgument& a2,
                   const PathArgument& a3, const PathArgument& a4, const PathArgument& a5) {
  MakePath(path, {a1, a2, a3, a4, a5});
}

void JsonPath::MakePath(const std::string& path, const std::vector<PathArgument>& in) {
  auto next_arg = in.begin();
  // The next supplied argument when it is of the kind the "%" stands for.
  auto take_arg = [&](int kind) {
    // An argument of another kind is not consumed and waits for a later "%". The unused default
    // arguments are kNone and match neither kind.
    if (next_arg != in.end() && next_arg->kind == kind) steps_.push_back(*next_arg++);
  };
  size_t at = 0;
  while (at < path.size()) {
    const char c = path[at];
    if (c == '[') {
      ++at;
      // A bracket step counts only once its "]" is there.
      PathArgument bracket;
      if (at < path.size() && path[at] == '*') {
        bracket.kind = PathArgument::kWildcard;
        ++at;
      } else if (at < path.size() && path[at] == '%') {
        // The "%" stays where the "]" must stand.
        take_arg(PathArgument::kIndex);
      } else {
        // An index beyond any array stays beyond it rather than wrapping.
        int64_t index = 0;
        for (; at < path.size() && std::isdigit(static_cast<unsigned char>(path[at])); ++at) {
          // Capping after each digit also keeps the multiplication within 64 bits: "[99999999999]"
          // ends as 2147483647, however many digits follow.
          index = std::min<int64_t>(index * 10 + (path[at] - '0'), INT_MAX);
        }
        bracket = PathArgument(static_cast<int>(index));
      }
      if (at >= path.size() || path[at] != ']') {
        LOG(ERROR) << "path invalid: " << path;
        valid_ = false;
        return;
      }
      steps_.push_back(bracket);
      ++at;
    } else if (c == '%') {
      take_arg(PathArgument::kKey);
      ++at;
    } else if (c == '.') {
      // Dots are merely skipped, so "." gives no steps and names the starting value itself, and
      // "list" means the same as ".list".
      ++at;
    } else {
      // A member name runs to the next "[" or ".", so a "%" further inside a name, as in "a%", is
      // an ordinary character.
      const size_t end = path.find_first_of("[.", at);
      const size_t stop = end == std::string::npos ? path.size() : end;
      steps_.push_back(PathArgument(path.substr(at, stop - at)));
      at = stop;
    }
  }
}

std::string JsonPath::ToString() const {
  std::string text;
  for (const PathArgument& step : steps_) text += step.ToString();
  return text;
}

int JsonPath::ResolveAll(const Json::Value& node, std::vector<Json::Value>* out,
                         size_t step) const {
  const Json::Value* current = &node;
  for (; step < steps_.size(); ++step) {
    const PathArgument& arg = steps_[step];
    if (arg.kind == PathArgument::kIndex || arg.kind == PathArgument::kKey) {
      current = StepInto(*current, arg);
      if (current == nullptr) return 0;
    } else if (arg.kind == PathArgument::kWildcard) {
      if (!current->isArray()) return 0;
      int found = 0;
      // Each element takes the remaining steps in its own call. For ".list[*].id" on
      // {"list":[{"id":1},{},{"id":2}]} the calls append 1, nothing and 2, and the sum is 2.
      for (const Json::Value& element : *current) found += ResolveAll(element, out, step + 1);
      return found;
    }
  }
  out->push_back(*current);
  return 1;
}

int JsonRule::Check(const JsonPath& path, const Json::Value& value) const {
  if (exists && value.isNull()) return Fail(path, ") key doesn't exist");
  // A null that need not exist passes here, before the type and value tests, so an optional member
  // may be absent or null whatever else the rule demands.
  if (value.isNull()) return 0;
  // Concerns strings, arrays and objects; the number 0 and false are not empty.
  if (not_empty) {
    if (value.isString() && IsBlank(value.asString())) return Fail(path, ") value string is empty");
    if (value.isArray() && value.empty()) return Fail(path, ") value array is empty");
    if (value.isObject() && value.empty()) return Fail(path, ") value objecy is empty");
  }
  if (!types.empty() && types.count(value.type()) == 0) return Fail(path, ") type not valid");
  // Building the key costs time linear in the value, so it is left out when there is no list to
  // look it up in.
  if (!check_values && !check_references) return 0;
  const std::string key = ValueKey(value);
  if (check_values && values.count(key) == 0) {
    return Fail(
        path, values.empty() ? ") value not valid: the rule allows no value" : ") value not valid");
  }
  if (check_references && references.count(key) == 0) {
    return Fail(path, references.empty()
                          ? ") reference value not find: the reference path finds no value"
                          : ") reference value not find");
  }
  return 0;
}

JsonValidator::JsonValidator(const std::string& rules_path) { ReadJsonFile(rules_path, &rules_); }

JsonValidator::JsonValidator(const Json::Value& rules) : rules_(rules) {}

bool JsonValidator::HasRules() const {
  if (!rules_.isNull() && !rules_.empty()) return true;
  LOG(INFO) << "No config file, do no validation.";
  return false;
}

int JsonValidator::ValidateFile(const std::string& path) {
  // Tested before the file is opened: without rules even an unreadable document passes.
  if (!HasRules()) return 0;
  Json::Value document;
  if (!ReadJsonFile(path, &document)) return -1;
  return Validate(document);
}

int JsonValidator::Validate(const Json::Value& document) {
  if (!HasRules()) return 0;
  // Borrowed for this call so that MakeRule can resolve reference paths from the root, however
  // deep the walk is. It is cleared afterwards because the caller's document may not live on.
  document_ = &document;
  const int result = ValidatePath(".", rules_, document);
  document_ = nullptr;
  return result < 0 ? result : 0;
}

int JsonValidator::ValidatePath(const std::string& path, const Json::Value& rule_node,
                                const Json::Value& value) {
  const int result = ValidateRule(JsonPath(path), value, rule_node, 0);
  return result < 0 ? result : 0;
}

int JsonValidator::ValidateRule(const JsonPath& path, const Json::Value& value,
                                const Json::Value& rule_node, size_t step) {
  // The rule is made once here and shared by every array element that the path's "[*]" steps
  // reach.
  return Walk(path, value, MakeRule(rule_node), rule_node, step);
}

JsonRule JsonValidator::MakeRule(const Json::Value& rule_node) const {
  JsonRule rule;
  rule.exists = IsTrue(RuleMember(rule_node, "exists"));
  rule.not_empty = IsTrue(RuleMember(rule_node, "not_empty"));
  if (const Json::Value* type = RuleMember(rule_node, "type")) {
    if (type->isArray()) {
      for (const Json::Value& name : *type) AddTypes(name, &rule.types);
    } else {
      AddTypes(*type, &rule.types);
    }
  }
  if (const Json::Value* values = RuleMember(rule_node, "value")) {
    if (values->isArray()) {
      // Set even for an empty list, which then refuses every value but null. A "value" that is not
      // an array demands nothing.
      rule.check_values = true;
      InsertKeys(values->begin(), values->end(), &rule.values);
    }
  }
  const Json::Value* reference = RuleMember(rule_node, "reference");
  const Json::Value* referer =
      reference != nullptr ? RuleMember(*reference, "referer_path") : nullptr;
  // Outside Validate there is no document to search, so a direct ValidatePath or ValidateRule call
  // leaves references unchecked.
  if (referer != nullptr && referer->isString() && document_ != nullptr) {
    JsonPath referer_path(referer->asString());
    if (referer_path.IsValid()) {
      std::vector<Json::Value> found;
      referer_path.ResolveAll(*document_, &found);
      rule.check_references = true;
      InsertKeys(found.begin(), found.end(), &rule.references);
    }
  }
  return rule;
}

int JsonValidator::Walk(const JsonPath& path, const Json::Value& value, const JsonRule& rule,
                        const Json::Value& rule_node, size_t step) {
  // A refused walk returns before it is counted. Nested rules and array elements each add a walk:
  // with ".id" under ".list[*]", the root is 1, the list path 2, an element 3 and its id 4.
  if (depth_ >= kMaxRuleDepth) return FailTooDeep(path, kMaxRuleDepth);
  ++depth_;
  // WalkSteps returns from several places; calling it from here gives them one common decrement,
  // without which depth_ would creep up to the limit.
  const int result = WalkSteps(path, value, rule, rule_node, step);
  --depth_;
  return result;
}

int JsonValidator::WalkSteps(const JsonPath& path, const Json::Value& value, const JsonRule& rule,
                             const Json::Value& rule_node, size_t step) {
  static const Json::Value kNull;
  const std::vector<PathArgument>& steps = path.steps();
  const Json::Value* current = &value;
  for (; step < steps.size(); ++step) {
    const PathArgument& arg = steps[step];
    if (arg.kind == PathArgument::kIndex || arg.kind == PathArgument::kKey) {
      current = StepInto(*current, arg);
      // An absent value is checked as null, so "exists" decides. CheckBelow is not reached, and
      // the rules nested under an absent member are not applied.
      if (current == nullptr) return rule.Check(path, kNull);
    } else if (arg.kind == PathArgument::kWildcard) {
      if (!current->isArray()) return rule.Check(path, kNull);
      for (const Json::Value& element : *current) {
        // The element's walk starts after the wildcard step and handles any further "[*]" itself.
        // An empty array has no element to test and gives 0.
        const int result = Walk(path, element, rule, rule_node, step + 1);
        if (result != 0) return result;
      }
      return 0;
    }
  }
  return CheckBelow(path, *current, rule, rule_node);
}

int JsonValidator::CheckBelow(const JsonPath& path, const Json::Value& value, const JsonRule& rule,
                              const Json::Value& rule_node) {
  const int result = rule.Check(path, value);
  // The nested rules run only on a value that met its own rule, so their paths start from a value
  // of the demanded type.
  if (result != 0) return result;
  if (!rule_node.isObject()) return 0;
  for (const std::string& name : rule_node.getMemberNames()) {
    // Names without the leading dot, such as "type" or "exists", are the node's own demands, which
    // MakeRule has already read.
    if (name.empty() || name[0] != '.') continue;
    const int below = ValidatePath(name, rule_node[name], value);
    if (below != 0) {
      // Nested paths are relative, so each level adds its own on the way out: a fault at ".id" is
      // followed by "upper path (.list[*])" and then by the root's empty path.
      LogUpperPath(path);
      return below;
    }
  }
  return 0;
}

}  // namespace rux
}  // namespace tarvel
