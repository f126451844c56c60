/*
 * Declares the debug parameter keys as strings with one shared definition; static initializers in
 * other source files cannot rely on their being constructed yet.
 */
#ifndef SDK_RUX_FRAMEWORK_DEBUG_CONFIG_KEYS_H_
#define SDK_RUX_FRAMEWORK_DEBUG_CONFIG_KEYS_H_

#include <string>

namespace tarvel {
namespace rux {

extern const std::string TARVEL_RUX_MODEL_LOCK_TIMEOUT;
extern const std::string TARVEL_RUX_PRE_CACHE_LOCAL;
extern const std::string TARVEL_RUX_POST_CACHE_LOCAL;
extern const std::string TARVEL_RUX_PRE_CACHE_REMOTE;
extern const std::string TARVEL_RUX_ADAPTER_NEW_OFFLINE_RECOG;

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_DEBUG_CONFIG_KEYS_H_
