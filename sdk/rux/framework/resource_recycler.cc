/*
 * Pools objects in two layers. A recycler maps each type name to an allocator and each handed-out
 * address to its type name; Acquire picks the allocator by name, and Return goes from the address
 * to the name to the allocator, which keeps the idle set and the counts. Each layer has its own
 * mutex, and the recycler lets go of its own before calling Alloc, Free or Clear, so a Return can
 * still get through while one of them waits. ClearAll depends on this: it shuts out Acquire but
 * needs the objects in use to come back.
 */
#include "sdk/rux/framework/resource_recycler.h"

#include <utility>

#include "common/tarvel/base/logging.h"

namespace tarvel {
namespace rux {

namespace {

constexpr char kAllocatorTag[] = "[ResourceAllocator] ";
constexpr char kRecyclerTag[] = "[ResourceRecycler] ";

}  // namespace

ClassAllocator::ClassAllocator(CreateFunction create, DestroyFunction destroy,
                               const std::string& name, int32_t max, bool wait)
    : name_(name),
      max_(max),
      wait_(wait),
      create_(std::move(create)),
      destroy_(std::move(destroy)) {}

void* ClassAllocator::Alloc() {
  mutex_.Lock();
  ++waiting_;
  // Blocking takes wait_, a limit and no idle object. With max_ 2 and count_ 2 the caller sleeps
  // until an object comes back or the count drops; without wait_ it goes on and makes a third.
  if (wait_ && max_ != -1 && free_.empty() && count_ >= max_) {
    LOG(INFO) << kAllocatorTag << "Wait resource available " << name_;
    while (free_.empty() && count_ >= max_) available_.Wait(&mutex_);
  }
  void* resource_ptr = nullptr;
  if (free_.empty()) {
    ++count_;
    mutex_.Unlock();
    try {
      resource_ptr = create_();
    } catch (...) {
      // The exception is the caller's; the slot counted for it is not.
      mutex_.Lock();
      GiveSlotBack();
      --waiting_;
      mutex_.Unlock();
      throw;
    }
    mutex_.Lock();
    if (resource_ptr != nullptr) {
      created_.insert(resource_ptr);
    } else {
      GiveSlotBack();
    }
  } else {
    resource_ptr = *free_.begin();
    free_.erase(free_.begin());
  }
  --waiting_;
  LogStats("alloc");
  mutex_.Unlock();
  return resource_ptr;
}

void ClassAllocator::GiveSlotBack() {
  --count_;
  // Wakes all waiters, since Alloc and Clear wait on the same condition for different things and a
  // single wake-up could reach a thread that cannot go on.
  available_.Broadcast();
}

bool ClassAllocator::Free(void* object) {
  MutexLock queue_lock(&mutex_);
  if (created_.count(object) == 0) return false;
  // The object coming back is still in count_. With max_ 2 and three made, 3 <= 2 fails and it is
  // destroyed, leaving 2; the next one back is kept.
  const bool kept = max_ == -1 || count_ <= max_;
  if (kept) {
    free_.insert(object);
  } else {
    --count_;
    created_.erase(object);
  }
  // A Clear waits for the count to fall, and an Alloc for it to fall below
  // max, as much as for an idle object.
  if (closing_ || waiting_ > 0) available_.Broadcast();
  LogStats(kept ? "return" : "deallocate");
  if (kept) return false;
  queue_lock.Unlock();
  destroy_(object);
  return true;
}

void ClassAllocator::Clear() {
  mutex_.Lock();
  closing_ = true;
  while (count_ > 0) {
    if (free_.empty()) {
      LOG(INFO) << kAllocatorTag << "Clear wait resources[type:" << name_ << "] to be returned!";
      // The count can reach 0 without an object becoming idle, when a create in progress fails, so
      // the loop tests both again after waking.
      available_.Wait(&mutex_);
      continue;
    }
    void* object = *free_.begin();
    free_.erase(free_.begin());
    // Out of both sets before the lock is dropped, so that no Alloc can hand out an object that is
    // being destroyed.
    created_.erase(object);
    --count_;
    mutex_.Unlock();
    destroy_(object);
    mutex_.Lock();
  }
  closing_ = false;
  LogStats("cleared");
  mutex_.Unlock();
}

size_t ClassAllocator::FreeCount() {
  MutexLock lock(&mutex_);
  return free_.size();
}

size_t ClassAllocator::CreatedCount() {
  MutexLock lock(&mutex_);
  return created_.size();
}

void ClassAllocator::LogStats(const char* operation) {
  LOG(INFO) << kAllocatorTag << operation << " free:" << free_.size()
            << " alloc_count:" << created_.size() << " type:" << name_;
}

ResourceRecycler::~ResourceRecycler() { ClearAll(); }

void* ResourceRecycler::Acquire(const std::string& type, const CreateFunction& create,
                                const DestroyFunction& destroy) {
  // ClearAll holds the lock for writing until every object in use is back.
  // An Acquire meanwhile, such as a pooled task that posts again while the
  // SDK object is destroyed, would wait for it for ever: it is refused.
  if (!clear_lock_.TryReaderLock()) {
    LOG(WARNING) << kRecyclerTag << "Acquire refused while clearing: " << type;
    return nullptr;
  }
  void* object = nullptr;
  try {
    object = AcquireHeld(type, create, destroy);
  } catch (...) {
    clear_lock_.Unlock();
    throw;
  }
  clear_lock_.Unlock();
  return object;
}

void* ResourceRecycler::AcquireHeld(const std::string& type, const CreateFunction& create,
                                    const DestroyFunction& destroy) {
  mutex_.Lock();
  std::unique_ptr<ClassAllocator>& slot = allocators_[type];
  // No limit and no waiting: Alloc makes an object whenever none is idle, and Free keeps each one
  // it gets back.
  if (slot == nullptr) slot.reset(new ClassAllocator(create, destroy, type, -1, false));
  ClassAllocator* allocator = slot.get();
  mutex_.Unlock();
  void* object = allocator->Alloc();
  mutex_.Lock();
  // A reused object already has its entry, and emplace leaves that as it is.
  if (object != nullptr) objects_.emplace(object, type);
  mutex_.Unlock();
  return object;
}

void ResourceRecycler::Return(void* object) {
  mutex_.Lock();
  auto known = objects_.find(object);
  auto pool = known == objects_.end() ? allocators_.end() : allocators_.find(known->second);
  if (pool == allocators_.end()) {
    mutex_.Unlock();
    return;
  }
  ClassAllocator* allocator = pool->second.get();
  ++returning_;
  mutex_.Unlock();
  bool destroyed = allocator->Free(object);
  mutex_.Lock();
  if (destroyed) objects_.erase(object);
  if (--returning_ == 0) returns_done_.Broadcast();
  mutex_.Unlock();
}

void ResourceRecycler::ClearAll() {
  WriterMutexLock write_lock(&clear_lock_);
  mutex_.Lock();
  while (!allocators_.empty()) {
    std::string type = allocators_.begin()->first;
    ClassAllocator* allocator = allocators_.begin()->second.get();
    mutex_.Unlock();
    allocator->Clear();
    mutex_.Lock();
    while (returning_ > 0) returns_done_.Wait(&mutex_);
    allocators_.erase(type);
  }
  // Clear destroys objects without touching this map, so their addresses are dropped here, once
  // the allocators are gone.
  objects_.clear();
  mutex_.Unlock();
}

ClassAllocator* ResourceRecycler::GetAllocator(const std::string& type) {
  MutexLock lock(&mutex_);
  auto it = allocators_.find(type);
  return it == allocators_.end() ? nullptr : it->second.get();
}

}  // namespace rux
}  // namespace tarvel
