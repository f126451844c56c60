#include "sdk/rux/framework/service_creator_for_testing.h"

#include <utility>

#include "common/tarvel/base/mutex.h"

namespace tarvel {
namespace rux {

namespace {

struct CreatorSlot {
  Mutex mutex;
  ServiceCreatorForTesting creator GUARDED_BY(mutex);
};

// Never destroyed, so that a creator may still be asked while the process ends.
CreatorSlot& Slot() {
  static CreatorSlot* slot = new CreatorSlot;
  return *slot;
}

}  // namespace

void SetServiceCreatorForTesting(ServiceCreatorForTesting creator) {
  CreatorSlot& slot = Slot();
  MutexLock lock(&slot.mutex);
  slot.creator = std::move(creator);
}

ServiceBase* CreateServiceForTesting(const std::string& type) {
  CreatorSlot& slot = Slot();
  ServiceCreatorForTesting creator;
  {
    MutexLock lock(&slot.mutex);
    creator = slot.creator;
  }
  return creator ? creator(type) : nullptr;
}

}  // namespace rux
}  // namespace tarvel
