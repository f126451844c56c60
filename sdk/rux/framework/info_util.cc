/*
 * Small helpers for setting keys and string maps; they keep no state between calls.
 */
#include "sdk/rux/framework/info_util.h"

#include <vector>

#include "common/tarvel/base/string_split.h"

namespace tarvel {
namespace rux {

bool AddNonEmptyEntry(std::map<std::string, std::string>* entries, const std::string& key,
                      const std::string& value) {
  if (value.empty()) return false;
  entries->emplace(key, value);
  return true;
}

std::string KeyShortName(const std::string& key) {
  static const std::string kPrefix = "TARVEL_RUX";
  // Only the prefix text goes, so TARVEL_RUX_A_B leaves _A_B; the split and join below deal with
  // the underscore in front.
  std::string rest =
      key.compare(0, kPrefix.size(), kPrefix) == 0 ? key.substr(kPrefix.size()) : key;
  std::vector<std::string> words;
  SplitStringByChar(rest, '_', &words);
  return JoinStrings(words, "_");
}

}  // namespace rux
}  // namespace tarvel
