#ifndef SDK_RUX_FRAMEWORK_INTENT_FILTER_H_
#define SDK_RUX_FRAMEWORK_INTENT_FILTER_H_

#include <set>
#include <string>

#include "common/tarvel/base/mutex.h"
#include "sdk/rux/framework/hook_base.h"

namespace tarvel {
namespace rux {

// The intent a filter holds to accept every request.
extern const std::string TARVEL_RUX_ALL_INTENTS;

// A hook that concerns the requests of the intents it holds.
class IntentFilter : public HookBase {
 public:
  explicit IntentFilter(const std::set<std::string>& intents);

  void SetIntents(const std::set<std::string>& intents) EXCLUDES(lock_);
  bool Match(const Parameter& request, const Parameter& result) override EXCLUDES(lock_);

 private:
  std::set<std::string> intents_ GUARDED_BY(lock_);
  RWLock lock_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_INTENT_FILTER_H_
