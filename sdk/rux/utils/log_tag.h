#ifndef SDK_RUX_UTILS_LOG_TAG_H_
#define SDK_RUX_UTILS_LOG_TAG_H_

#include <string>
#include <vector>

namespace tarvel {
namespace rux {

// The tag appended to a log line: " #", one letter per code, then "#". The
// codes 0 to 4 stand for "a", "A", "o", "m" and "t"; any other code is "?".
std::string MakeLogTag(const std::vector<int>& codes);

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_UTILS_LOG_TAG_H_
