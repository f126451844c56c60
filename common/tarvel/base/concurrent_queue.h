#ifndef COMMON_TARVEL_BASE_CONCURRENT_QUEUE_H_
#define COMMON_TARVEL_BASE_CONCURRENT_QUEUE_H_

#include <cstdint>
#include <deque>

#include "common/tarvel/base/mutex.h"

namespace tarvel {

// A first-in first-out queue that many threads may push to and pop from; Pop
// blocks while the queue is empty.
template <typename T>
class ConcurrentQueue {
 public:
  ConcurrentQueue() = default;
  virtual ~ConcurrentQueue() = default;
  ConcurrentQueue(const ConcurrentQueue&) = delete;
  ConcurrentQueue& operator=(const ConcurrentQueue&) = delete;

  // Appends and wakes one waiting Pop.
  virtual void Push(const T& element) {
    MutexLock lock(&mutex_);
    elements_.push_back(element);
    not_empty_.Signal();
  }

  virtual bool Empty() {
    MutexLock lock(&mutex_);
    return elements_.empty();
  }

  // Takes the front element into *out; false, leaving *out alone, when empty.
  virtual bool TryPop(T* out) {
    MutexLock lock(&mutex_);
    if (elements_.empty()) return false;
    *out = elements_.front();
    elements_.pop_front();
    return true;
  }

  // Waits until an element is there, then takes the front one into *out.
  virtual void Pop(T* out) {
    MutexLock lock(&mutex_);
    while (elements_.empty()) not_empty_.Wait(&mutex_);
    *out = elements_.front();
    elements_.pop_front();
  }

  // Exchanges the whole contents with *other, waking every waiting Pop when
  // that leaves elements here.
  virtual void Swap(std::deque<T>* other) {
    MutexLock lock(&mutex_);
    elements_.swap(*other);
    if (!elements_.empty()) not_empty_.Broadcast();
  }

  virtual uint64_t Size() {
    MutexLock lock(&mutex_);
    return elements_.size();
  }

 private:
  Mutex mutex_;
  std::deque<T> elements_ GUARDED_BY(mutex_);
  Condition not_empty_;
};

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_CONCURRENT_QUEUE_H_
