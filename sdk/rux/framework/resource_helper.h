#ifndef SDK_RUX_FRAMEWORK_RESOURCE_HELPER_H_
#define SDK_RUX_FRAMEWORK_RESOURCE_HELPER_H_

#include "common/tarvel/base/thread_pool_interface.h"
#include "sdk/rux/framework/thread_looper.h"

namespace tarvel {
namespace rux {

class SpeechRuxImpl;

// Runs tasks on loopers pooled by an SDK object's recycler.
class ResourceHelper {
 public:
  explicit ResourceHelper(SpeechRuxImpl* rux) : rux_(rux) {}

  // Runs the task on an idle pooled looper, or a new one; the looper goes
  // back to the pool, from its own thread, once the task has run.
  void Post(const Task& task);
  ThreadLooper* AcquireLooper();
  void Release(void* object);

 private:
  SpeechRuxImpl* const rux_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_RESOURCE_HELPER_H_
