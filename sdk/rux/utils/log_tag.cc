/*
 * Turns numeric codes into a short letter tag through a fixed table.
 */
#include "sdk/rux/utils/log_tag.h"

namespace tarvel {
namespace rux {

std::string MakeLogTag(const std::vector<int>& codes) {
  static const char kLetters[] = {'a', 'A', 'o', 'm', 't'};
  constexpr int kLetterCount = sizeof(kLetters);
  std::string tag = " #";
  // Codes 0, 4 and 9 give " #at?#".
  for (int code : codes) tag.push_back(code >= 0 && code < kLetterCount ? kLetters[code] : '?');
  tag.push_back('#');
  return tag;
}

}  // namespace rux
}  // namespace tarvel
