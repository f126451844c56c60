#ifndef SDK_RUX_FRAMEWORK_RESOURCE_RECYCLER_H_
#define SDK_RUX_FRAMEWORK_RESOURCE_RECYCLER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "common/tarvel/base/mutex.h"

namespace tarvel {
namespace rux {

using CreateFunction = std::function<void*()>;
using DestroyFunction = std::function<void(void*)>;

// The pool of one type: hands out idle objects or makes new ones, takes them
// back, and destroys those beyond its limit. Objects are made and destroyed
// with the lock released.
class ClassAllocator {
 public:
  // A max of -1 keeps every returned object. With wait, Alloc() blocks while
  // max objects exist and none is idle; without it, it makes one more.
  ClassAllocator(CreateFunction create, DestroyFunction destroy, const std::string& name,
                 int32_t max, bool wait);
  ClassAllocator(const ClassAllocator&) = delete;
  ClassAllocator& operator=(const ClassAllocator&) = delete;

  // An idle object, or a new one; null when the create function gives none.
  // An exception of the create function goes on to the caller, its slot
  // given back.
  void* Alloc() EXCLUDES(mutex_);
  // Takes an object back: true when it was destroyed, false when it is kept
  // idle or is none of this allocator's.
  bool Free(void* object) EXCLUDES(mutex_);
  // Destroys every object, waiting for those in use to come back.
  void Clear() EXCLUDES(mutex_);

  size_t FreeCount() EXCLUDES(mutex_);
  size_t CreatedCount() EXCLUDES(mutex_);

 private:
  void LogStats(const char* operation) REQUIRES(mutex_);
  // For an object that was counted but not made.
  void GiveSlotBack() REQUIRES(mutex_);

  const std::string name_;
  // Objects made or being made, and not destroyed; a slot is counted before
  // its object is made so that racing callers cannot pass max.
  int32_t count_ GUARDED_BY(mutex_) = 0;
  const int32_t max_;
  const bool wait_;
  const CreateFunction create_;
  const DestroyFunction destroy_;
  std::set<void*> free_ GUARDED_BY(mutex_);
  std::set<void*> created_ GUARDED_BY(mutex_);
  Mutex mutex_;
  Condition available_;
  int32_t waiting_ GUARDED_BY(mutex_) = 0;  // Alloc() calls in progress
  bool closing_ GUARDED_BY(mutex_) = false;
};

// Pools of reusable objects by type name, one allocator per type. Objects
// handed out stay known until destroyed, so that Return() finds their pool.
class ResourceRecycler {
 public:
  ResourceRecycler() = default;
  // Waits for every object in use to come back, then destroys them all.
  virtual ~ResourceRecycler();
  ResourceRecycler(const ResourceRecycler&) = delete;
  ResourceRecycler& operator=(const ResourceRecycler&) = delete;

  // An object of the type; the first call of a type sets its functions, and
  // its allocator keeps every object without a limit. Null, with a WARNING,
  // while ClearAll() runs.
  void* Acquire(const std::string& type, const CreateFunction& create,
                const DestroyFunction& destroy) EXCLUDES(mutex_);
  // Gives an object back to its pool; an unknown address is ignored.
  void Return(void* object) EXCLUDES(mutex_);
  void ClearAll() EXCLUDES(mutex_);

  // The allocator of the type, or null before its first Acquire().
  ClassAllocator* GetAllocator(const std::string& type) EXCLUDES(mutex_);

 private:
  void* AcquireHeld(const std::string& type, const CreateFunction& create,
                    const DestroyFunction& destroy) REQUIRES_SHARED(clear_lock_) EXCLUDES(mutex_);

  std::map<void*, std::string> objects_ GUARDED_BY(mutex_);
  std::map<std::string, std::unique_ptr<ClassAllocator>> allocators_ GUARDED_BY(mutex_);
  Mutex mutex_;
  // Read by every Acquire(), written by ClearAll().
  RWLock clear_lock_;
  // Return() calls between their two holds of mutex_; ClearAll() waits for
  // them before it deletes an allocator, so that none touches a deleted
  // allocator or recycler.
  int32_t returning_ GUARDED_BY(mutex_) = 0;
  Condition returns_done_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_RESOURCE_RECYCLER_H_
