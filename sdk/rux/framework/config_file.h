#ifndef SDK_RUX_FRAMEWORK_CONFIG_FILE_H_
#define SDK_RUX_FRAMEWORK_CONFIG_FILE_H_

#include <json/json.h>

#include <set>
#include <string>
#include <vector>

#include "quenlo6/parameter.h"
#include "sdk/rux/framework/info_set.h"

namespace tarvel {
namespace rux {

// Per-language JSON configuration files: one object whose members are
// parameter keys with their values. A file is checked whole before anything
// of it is applied, so a single bad member leaves every default in place.

// Which records a loader writes; the stores differ in these.
struct ConfigFileStyle {
  bool log_reading;          // INFO "Reading config file: " first
  bool log_open_failure;     // ERROR when the file cannot be opened
  bool log_rejection;        // ERROR when the file cannot be parsed or is refused
  bool name_key_in_warning;  // the warning of a member left unapplied names it
};

// The language whose file a store reads: zh_cn, zh_hk and en_us have their
// own, every other language reads the zh_cn file.
std::string ConfigFileLanguage(const std::string& language);

// The value type a JSON value maps to. Integers are typed by the JSON parser's
// own type, never by value, so 800.0 is a real number; an integer a 32-bit int
// cannot hold maps to undefined, like null and objects.
Value::Type JsonValueType(const Json::Value& json);

// The leading strings of a JSON array; an ERROR record names the first member
// that is not a string. Anything but an array gives an empty list.
std::vector<std::string> ReadStrVec(const std::string& key, const Json::Value& json);

// Reads, parses and checks a whole file; true with `root` set only when every
// member may be applied.
bool ReadConfigFile(const std::string& path, const ConfigFileStyle& style, Json::Value* root);

// Replaces the store's value of each member with the member's value. A member
// the store does not hold (or holds with a type no member can carry) is left
// out with a WARNING; names in `read_elsewhere` are skipped without a record.
void ApplyConfigFile(const Json::Value& root, const ConfigFileStyle& style,
                     const std::set<std::string>& read_elsewhere, InfoBase* store);

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_CONFIG_FILE_H_
