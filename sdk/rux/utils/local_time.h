#ifndef SDK_RUX_UTILS_LOCAL_TIME_H_
#define SDK_RUX_UTILS_LOCAL_TIME_H_

#include <string>

namespace tarvel {
namespace rux {

// The current local time as "YYYY-MM-DD hh:mm:ss".
std::string LocalTimeString();

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_UTILS_LOCAL_TIME_H_
