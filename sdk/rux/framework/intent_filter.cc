/*
 * Matches a request by its intent against a set that SetIntents can replace while other threads
 * call Match; a reader-writer lock guards the set.
 */
#include "sdk/rux/framework/intent_filter.h"

#include "sdk/rux/framework/param_type_registry.h"

namespace tarvel {
namespace rux {

TARVEL_RUX_NAME(TARVEL_RUX_ALL_INTENTS);

IntentFilter::IntentFilter(const std::set<std::string>& intents) : intents_(intents) {}

void IntentFilter::SetIntents(const std::set<std::string>& intents) {
  WriterMutexLock write_lock(&lock_);
  intents_ = intents;
}

bool IntentFilter::Match(const Parameter& request, const Parameter& result) {
  (void)result;
  ReaderMutexLock read_lock(&lock_);
  // An empty set matches nothing.
  return intents_.count(TARVEL_RUX_ALL_INTENTS) != 0 || intents_.count(request.GetIntent()) != 0;
}

}  // namespace rux
}  // namespace tarvel
