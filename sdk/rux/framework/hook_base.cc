/*
 * Lets a hook handle a request only after its Match has accepted it.
 */
#include "sdk/rux/framework/hook_base.h"

namespace tarvel {
namespace rux {

HookBase::~HookBase() = default;

void HookBase::Run(const Parameter& request, Parameter* result) {
  if (Match(request, *result)) Handle(request, result);
}

}  // namespace rux
}  // namespace tarvel
