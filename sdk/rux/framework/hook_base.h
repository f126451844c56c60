#ifndef SDK_RUX_FRAMEWORK_HOOK_BASE_H_
#define SDK_RUX_FRAMEWORK_HOOK_BASE_H_

#include "quenlo6/parameter.h"

namespace tarvel {
namespace rux {

// A request hook: a service runs it on every request, before its own handler
// (with a scratch result) or after it (with the handler's result, which the
// hook may change). The hook first decides whether the request concerns it.
class HookBase {
 public:
  HookBase() = default;
  HookBase(const HookBase&) = delete;
  HookBase& operator=(const HookBase&) = delete;
  virtual ~HookBase();

  virtual bool Match(const Parameter& request, const Parameter& result) = 0;
  virtual void Handle(const Parameter& request, Parameter* result) = 0;

  // Handles the request when it matches; nothing otherwise.
  void Run(const Parameter& request, Parameter* result);
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_HOOK_BASE_H_
