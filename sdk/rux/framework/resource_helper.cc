/*
 * Lends pooled loopers and runs tasks on them: Post borrows a looper, queues the task, then queues
 * a second one that hands the looper back to the recycler.
 */
#include "sdk/rux/framework/resource_helper.h"

#include "common/tarvel/base/logging.h"
#include "sdk/rux/framework/resource_recycler.h"
#include "sdk/rux/framework/speech_rux_impl.h"

namespace tarvel {
namespace rux {

void ResourceHelper::Post(const Task& task) {
  VLOG(2) << "[ResourceHelper] "
          << "Post is invoked";
  ThreadLooper* looper = AcquireLooper();
  // Null while the recycler is clearing; the task is then dropped without running.
  if (looper == nullptr) return;
  looper->PostDelayed(task, 0);
  ResourceRecycler* recycler = rux_->GetRecycler();
  // Captures the recycler and not this, so it does not need the helper to be alive when it runs.
  looper->PostDelayed([recycler, looper] { recycler->Return(looper); }, 0);
}

ThreadLooper* ResourceHelper::AcquireLooper() {
  return static_cast<ThreadLooper*>(rux_->GetRecycler()->Acquire(
      "ThreadLooper", [] { return static_cast<void*>(new ThreadLooper); },
      [](void* looper) { ThreadLooper::Delete(static_cast<ThreadLooper*>(looper)); }));
}

void ResourceHelper::Release(void* object) { rux_->GetRecycler()->Return(object); }

}  // namespace rux
}  // namespace tarvel
