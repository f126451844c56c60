#ifndef SDK_RUX_FRAMEWORK_INFO_UTIL_H_
#define SDK_RUX_FRAMEWORK_INFO_UTIL_H_

#include <map>
#include <string>

namespace tarvel {
namespace rux {

// Inserts the pair unless the value is empty (false) or the key is present
// (the existing entry stays; true).
bool AddNonEmptyEntry(std::map<std::string, std::string>* entries, const std::string& key,
                      const std::string& value);

// The key without its TARVEL_RUX prefix and with its "_"-separated words
// joined by single underscores: TARVEL_RUX_REMOTE_END_SILENCE gives
// REMOTE_END_SILENCE.
std::string KeyShortName(const std::string& key);

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_INFO_UTIL_H_
