#ifndef SDK_RUX_UTILS_JSON_VALIDATOR_H_
#define SDK_RUX_UTILS_JSON_VALIDATOR_H_

#include <json/json.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace tarvel {
namespace rux {

// One step of a path into a JSON document.
struct PathArgument {
  enum Kind { kNone = 0, kIndex = 1, kKey = 2, kWildcard = 3 };

  PathArgument() = default;
  explicit PathArgument(int array_index) : index(array_index), kind(kIndex) {}
  explicit PathArgument(const std::string& member) : key(member), kind(kKey) {}

  // "[2]", ".name", "[*]", or nothing for a step of no kind.
  std::string ToString() const;

  std::string key;
  int index = 0;
  int kind = kNone;
};

// A path such as ".list[*].id": member names after ".", array indexes in
// brackets, and "[*]" for every element of an array. A "%" stands for the
// next of the supplied arguments when that is a member step. A path missing
// a "]" is logged and keeps only the steps before the fault.
class JsonPath {
 public:
  explicit JsonPath(const std::string& path);
  explicit JsonPath(const std::string& path, const PathArgument& a1,
                    const PathArgument& a2 = PathArgument(),
                    const PathArgument& a3 = PathArgument(),
                    const PathArgument& a4 = PathArgument(),
                    const PathArgument& a5 = PathArgument());

  bool IsValid() const { return valid_; }
  const std::vector<PathArgument>& steps() const { return steps_; }
  std::string ToString() const;

  // Appends every value the path reaches from `node`, taking the steps from
  // `step` on; a step that leads nowhere ends its branch. Gives the number of
  // values appended.
  int ResolveAll(const Json::Value& node, std::vector<Json::Value>* out, size_t step = 0) const;

 private:
  void MakePath(const std::string& path, const std::vector<PathArgument>& in);

  std::vector<PathArgument> steps_;
  bool valid_ = true;
};

// What a rule node demands of the value at its path.
struct JsonRule {
  // The first unmet demand is logged with the path; 0 or -1.
  int Check(const JsonPath& path, const Json::Value& value) const;

  bool exists = false;
  bool not_empty = false;
  std::set<Json::ValueType> types;
  // Checked when the rule names them, even when there are none: an empty set
  // then accepts no value.
  // The values are kept as their ValueKey texts: comparing two nested
  // values with Json::Value's own ordering takes time exponential in their
  // depth, a key takes time linear in their size.
  bool check_values = false;
  std::set<std::string> values;
  bool check_references = false;
  std::set<std::string> references;
};

// A text that two values share exactly when neither orders before the other
// by Json::Value's ordering: the same type (an int, an unsigned and a real
// are three types) and the same content, objects member by member. A not-a-
// number matches only a not-a-number. Built in time linear in the value.
std::string ValueKey(const Json::Value& value);

// Checks JSON documents against a rules document. Each rule node may hold
// "exists", "not_empty", "type" (a name or a list of "string", "bool",
// "int", "float", "object", "array"), "value" (the allowed values),
// "reference" (an object whose "referer_path" names values elsewhere in the
// document that the value must be one of), and members whose names begin
// with "." holding the rule nodes of paths below it. The first violation is
// logged and ends the check with -1; a clean document gives 0. Rules that
// nest deeper than kMaxRuleDepth (counting the array levels that "[*]" steps
// walk through) end the check with -1 too, so that a check fits a small
// thread stack.
class JsonValidator {
 public:
  static constexpr int kMaxRuleDepth = 100;

  // Reads the rules from a file; without a readable file there are no rules
  // and every check passes.
  explicit JsonValidator(const std::string& rules_path);
  explicit JsonValidator(const Json::Value& rules);
  JsonValidator(const JsonValidator&) = delete;
  JsonValidator& operator=(const JsonValidator&) = delete;

  // -1 also when the document cannot be read or parsed.
  int ValidateFile(const std::string& path);
  int Validate(const Json::Value& document);
  // One rule node applied at the path, relative to `value`.
  int ValidatePath(const std::string& path, const Json::Value& rule_node, const Json::Value& value);
  int ValidateRule(const JsonPath& path, const Json::Value& value, const Json::Value& rule_node,
                   size_t step);

 private:
  bool HasRules() const;
  JsonRule MakeRule(const Json::Value& rule_node) const;
  // The walk of ValidateRule once its rule is made; counted in depth_.
  int Walk(const JsonPath& path, const Json::Value& value, const JsonRule& rule,
           const Json::Value& rule_node, size_t step);
  int WalkSteps(const JsonPath& path, const Json::Value& value, const JsonRule& rule,
                const Json::Value& rule_node, size_t step);
  int CheckBelow(const JsonPath& path, const Json::Value& value, const JsonRule& rule,
                 const Json::Value& rule_node);

  Json::Value rules_;
  const Json::Value* document_ = nullptr;
  int depth_ = 0;  // walks in progress
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_UTILS_JSON_VALIDATOR_H_
