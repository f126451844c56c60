/*
 * Checks a mutex that its holder may take repeatedly, together with the scoped lock and the
 * condition variable that work with it. The holding thread can always take it again, so ownership
 * is judged from a freshly started thread, which tries the lock and reports back. The tests count
 * locks against unlocks through that probe, then check that a timed wait gives the mutex up while
 * it waits and has it back on return.
 */
#include "sdk/rux/utils/rec_mutex.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

namespace tarvel {
namespace rux {
namespace {

// Whether another thread could take the mutex without waiting.
bool FreeForOthers(RecMutex* mutex) {
  bool taken = false;
  std::thread other([&] {
    taken = mutex->TryLock();
    if (taken) mutex->Unlock();
  });
  other.join();
  return taken;
}

TEST(RecMutexTest, OtherThreadsWaitUntilTheLastUnlock) {
  RecMutex mutex;
  mutex.Lock();
  mutex.Lock();
  EXPECT_FALSE(FreeForOthers(&mutex));
  mutex.Unlock();
  EXPECT_FALSE(FreeForOthers(&mutex));
  mutex.Unlock();
  EXPECT_TRUE(FreeForOthers(&mutex));
}

TEST(RecMutexTest, TheHolderTakesItAgainWithoutWaiting) {
  RecMutex mutex;
  ASSERT_TRUE(mutex.TryLock());
  ASSERT_TRUE(mutex.TryLock());
  mutex.Unlock();
  EXPECT_FALSE(FreeForOthers(&mutex));
  mutex.Unlock();
  EXPECT_TRUE(FreeForOthers(&mutex));
}

TEST(RecMutexTest, BlockedThreadProceedsAfterTheSecondUnlock) {
  RecMutex mutex;
  std::atomic<bool> entered{false};
  mutex.Lock();
  mutex.Lock();
  std::thread other([&] {
    RecMutexLock lock(&mutex);
    entered = true;
  });
  mutex.Unlock();
  // One unlock is still outstanding and the waiter sets the flag while holding the mutex, so this
  // holds whatever the scheduling.
  EXPECT_FALSE(entered);
  mutex.Unlock();
  other.join();
  EXPECT_TRUE(entered);
}

TEST(RecMutexLockTest, NestedHoldersAndEarlyUnlock) {
  RecMutex mutex;
  {
    RecMutexLock outer(&mutex);
    {
      RecMutexLock inner(&mutex);
      // The end of the scope must not unlock a second time: that would release the outer hold, and
      // the check after the block would fail.
      inner.Unlock();
      EXPECT_FALSE(FreeForOthers(&mutex));
    }
    EXPECT_FALSE(FreeForOthers(&mutex));
  }
  EXPECT_TRUE(FreeForOthers(&mutex));
}

long long ElapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

TEST(CondVarTest, TimedWaitWithoutSignalTimesOut) {
  RecMutex mutex;
  CondVar cond;
  RecMutexLock lock(&mutex);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(cond.TimedWait(&mutex, 300));
  EXPECT_GE(ElapsedMs(start), 290);
  EXPECT_TRUE(cond.TimedWait(&mutex, 0));
  EXPECT_TRUE(cond.TimedWait(&mutex, INT_MIN));
  // Held again, once, on return.
  EXPECT_FALSE(FreeForOthers(&mutex));
}

TEST(CondVarTest, TimedWaitWokenBySignalReturnsFalse) {
  RecMutex mutex;
  CondVar cond;
  bool ready = false;
  bool timed_out = true;
  RecMutexLock lock(&mutex);
  // The signaller blocks on the mutex until the wait below gives it up, so the signal cannot come
  // before the wait has begun.
  std::thread signaller([&] {
    RecMutexLock inner(&mutex);
    ready = true;
    cond.Signal();
  });
  while (!ready) timed_out = cond.TimedWait(&mutex, 60000);
  lock.Unlock();
  signaller.join();
  EXPECT_FALSE(timed_out);
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
