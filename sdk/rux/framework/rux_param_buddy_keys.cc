/*
 * Ties the key TARVEL_RUX_APP_KEY to the type name "string".
 */
#include "sdk/rux/framework/rux_param_buddy_keys.h"

#include "sdk/rux/framework/param_type_registry.h"

namespace tarvel {
namespace rux {

TARVEL_RUX_TYPED_KEY(TARVEL_RUX_APP_KEY, "string");

}  // namespace rux
}  // namespace tarvel
