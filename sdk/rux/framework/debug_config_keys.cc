/*
 * Defines the debug parameter keys, each with a type name that has to agree with the type of its
 * default in DebugDefaults.
 */
#include "sdk/rux/framework/debug_config_keys.h"

#include "sdk/rux/framework/param_type_registry.h"

namespace tarvel {
namespace rux {

TARVEL_RUX_TYPED_KEY(TARVEL_RUX_MODEL_LOCK_TIMEOUT, "int");
TARVEL_RUX_TYPED_KEY(TARVEL_RUX_PRE_CACHE_LOCAL, "int");
TARVEL_RUX_TYPED_KEY(TARVEL_RUX_POST_CACHE_LOCAL, "int");
TARVEL_RUX_TYPED_KEY(TARVEL_RUX_PRE_CACHE_REMOTE, "int");
TARVEL_RUX_TYPED_KEY(TARVEL_RUX_ADAPTER_NEW_OFFLINE_RECOG, "bool");

}  // namespace rux
}  // namespace tarvel
