/*
 * Declares one string constant for its includers to share; exactly one source file must define it.
 */
#ifndef SDK_RUX_FRAMEWORK_RUX_PARAM_BUDDY_KEYS_H_
#define SDK_RUX_FRAMEWORK_RUX_PARAM_BUDDY_KEYS_H_

#include <string>

namespace tarvel {
namespace rux {

extern const std::string TARVEL_RUX_APP_KEY;

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_RUX_PARAM_BUDDY_KEYS_H_
