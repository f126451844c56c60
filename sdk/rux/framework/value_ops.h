#ifndef SDK_RUX_FRAMEWORK_VALUE_OPS_H_
#define SDK_RUX_FRAMEWORK_VALUE_OPS_H_

#include <ostream>

#include "quenlo6/parameter.h"

namespace tarvel {
namespace rux {

// Internal operations on the data model that are not part of the exported
// interface.
bool operator==(const Value& a, const Value& b);
std::ostream& operator<<(std::ostream& os, const Value& value);
std::ostream& operator<<(std::ostream& os, const Buf& buf);

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_VALUE_OPS_H_
