/*
 * Checks the deadline arithmetic with fixed clock values, then the lock, condition and semaphore
 * wrappers, partly with real threads. Whether a mutex is held is probed with
 * pthread_mutex_trylock, which answers EBUSY where a plain lock from the same thread could hang.
 * The condition tests order their threads by who holds the mutex, not by sleeping.
 */
#include "common/tarvel/base/mutex.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

namespace tarvel {
namespace {

timeval Time(long seconds, long microseconds) {
  timeval t;
  t.tv_sec = seconds;
  t.tv_usec = microseconds;
  return t;
}

struct DeadlineCase {
  long now_seconds;
  long now_microseconds;
  int ms;
  long seconds;
  long nanoseconds;
};

// The nanoseconds of a deadline must stay within 0 to 999999999, also for a negative delay: 100 s
// minus 1 ms becomes 99 s and 999000000 ns. INT_MAX ms is 2147483 s and 647 ms, which added to 100
// s gives the last row.
TEST(MakeTimespecDeadlineTest, CarriesIntoSecondsAndBorrowsForNegativeDelays) {
  const DeadlineCase cases[] = {
      {100, 999000, 5, 101, 4000000},         // passes a second boundary
      {100, 0, 0, 100, 0},                    // now
      {100, 500000, 1500, 102, 0},            // lands exactly on a second
      {100, 123456, 1, 100, 124456000},       // microseconds kept
      {100, 250000, -250, 100, 0},            // negative delay: already passed
      {100, 0, -1, 99, 999000000},            // negative delay borrows a second
      {100, 0, INT_MAX, 2147583, 647000000},  // no overflow in the widening
  };
  for (const DeadlineCase& c : cases) {
    timespec deadline = MakeTimespecDeadline(Time(c.now_seconds, c.now_microseconds), c.ms);
    EXPECT_EQ(deadline.tv_sec, c.seconds)
        << c.now_seconds << "." << c.now_microseconds << " + " << c.ms;
    EXPECT_EQ(deadline.tv_nsec, c.nanoseconds)
        << c.now_seconds << "." << c.now_microseconds << " + " << c.ms;
  }
}

// The microseconds of the delay may exceed a second: 100.5 s + 1 s + 2500000 us gives exactly 104
// s. In the last row 100000 + 899999 us stays one short of a second, so nothing is carried.
TEST(MakeSemaphoreDeadlineTest, CarriesWholeSecondsOfTheMicroseconds) {
  struct Case {
    long now_seconds;
    long now_microseconds;
    int seconds;
    int microseconds;
    long expected_seconds;
    long expected_nanoseconds;
  };
  const Case cases[] = {
      {100, 900000, 0, 200000, 101, 100000000}, {100, 0, 2, 0, 102, 0},
      {100, 500000, 1, 2500000, 104, 0},        {100, 999999, 0, 1, 101, 0},
      {100, 100000, 0, 899999, 100, 999999000},
  };
  for (const Case& c : cases) {
    timespec deadline =
        MakeSemaphoreDeadline(Time(c.now_seconds, c.now_microseconds), c.seconds, c.microseconds);
    EXPECT_EQ(deadline.tv_sec, c.expected_seconds) << c.seconds << "s " << c.microseconds << "us";
    EXPECT_EQ(deadline.tv_nsec, c.expected_nanoseconds)
        << c.seconds << "s " << c.microseconds << "us";
  }
}

TEST(MutexLockTest, EarlyUnlockIsNotRepeatedAtTheEndOfTheScope) {
  Mutex mutex;
  {
    MutexLock lock(&mutex);
    EXPECT_EQ(pthread_mutex_trylock(mutex.native_handle()), EBUSY);
    lock.Unlock();
    // Free now; take it behind the holder's back.
    ASSERT_EQ(pthread_mutex_trylock(mutex.native_handle()), 0);
  }
  // The holder's end of scope must have left that hold in place.
  EXPECT_EQ(pthread_mutex_trylock(mutex.native_handle()), EBUSY);
  mutex.Unlock();
  EXPECT_EQ(pthread_mutex_trylock(mutex.native_handle()), 0);
  // Destroying a locked pthread mutex is undefined, so it is left free.
  mutex.Unlock();
}

TEST(MutexLockTest, SerialisesThreads) {
  Mutex mutex;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        MutexLock lock(&mutex);
        // Read and write are separate steps, so two threads inside at once could lose an increment
        // and leave the total short of 4 * 10000.
        int seen = counter;
        counter = seen + 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
}

// Milliseconds since `start` on a clock that does not jump.
long long ElapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

TEST(ConditionTest, TimedWaitWithoutSignalTimesOut) {
  Mutex mutex;
  Condition condition;
  MutexLock lock(&mutex);
  auto start = std::chrono::steady_clock::now();
  bool timed_out = condition.TimedWait(&mutex, 250);
  long long waited = ElapsedMs(start);
  EXPECT_TRUE(timed_out);
  // The 10 ms of slack below the requested 250 leave room for rounding and differences between
  // clocks. There is no upper bound, as a loaded machine may wake the thread late.
  EXPECT_GE(waited, 240);
  // The mutex is held again on return.
  EXPECT_EQ(pthread_mutex_trylock(mutex.native_handle()), EBUSY);
}

// A result of true means that the time ran out; INT_MIN is the lowest delay the parameter can
// carry.
TEST(ConditionTest, TimedWaitWithZeroOrNegativeTimeReturnsAtOnce) {
  Mutex mutex;
  Condition condition;
  MutexLock lock(&mutex);
  EXPECT_TRUE(condition.TimedWait(&mutex, 0));
  EXPECT_TRUE(condition.TimedWait(&mutex, -5));
  EXPECT_TRUE(condition.TimedWait(&mutex, INT_MIN));
}

TEST(ConditionTest, TimedWaitWokenBySignalReturnsFalse) {
  Mutex mutex;
  Condition condition;
  bool ready = false;
  // Starts as true, so the final check needs a wait that returned false. The mutex is taken before
  // the thread starts, so ready is still false at the loop and at least one wait takes place.
  bool timed_out = true;
  MutexLock lock(&mutex);
  // The signaller needs the mutex, so it can run only once the wait below has
  // released it.
  std::thread signaller([&] {
    MutexLock inner(&mutex);
    ready = true;
    condition.Signal();
  });
  while (!ready) timed_out = condition.TimedWait(&mutex, 60000);
  lock.Unlock();
  signaller.join();
  EXPECT_FALSE(timed_out);
}

// While go is false, a waiter that has counted itself gives up the mutex only inside Wait. So when
// the main thread holds the mutex and sees 3, every waiter is already waiting, and the broadcast
// has three threads to wake.
TEST(ConditionTest, BroadcastWakesEveryWaiter) {
  for (bool checked : {false, true}) {
    Mutex mutex;
    Condition condition;
    Condition all_waiting;
    int waiting = 0;
    bool go = false;
    int woken = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
      waiters.emplace_back([&] {
        MutexLock lock(&mutex);
        ++waiting;
        all_waiting.Signal();
        while (!go) condition.Wait(&mutex);
        ++woken;
      });
    }
    {
      // The scope ends before the joins: woken waiters need the mutex to leave Wait, so joining
      // while holding it would hang.
      MutexLock lock(&mutex);
      while (waiting < 3) all_waiting.Wait(&mutex);
      go = true;
      if (checked) {
        condition.BroadcastChecked();
      } else {
        condition.Broadcast();
      }
    }
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(woken, 3) << (checked ? "BroadcastChecked" : "Broadcast");
  }
}

// Runs `attempt` on another thread, so that a hold of the calling thread
// counts as someone else's.
template <typename Attempt>
bool OnOtherThread(Attempt attempt) {
  bool result = false;
  std::thread other([&] { result = attempt(); });
  other.join();
  return result;
}

TEST(RWLockTest, ReadersShareAndWritersExclude) {
  RWLock lock;
  // A probe that succeeds unlocks at once, on the thread that took the hold, so it does not
  // disturb the next probe.
  auto try_reader = [&] {
    bool taken = lock.TryReaderLock();
    if (taken) lock.Unlock();
    return taken;
  };
  auto try_writer = [&] {
    bool taken = lock.TryWriterLock();
    if (taken) lock.Unlock();
    return taken;
  };
  {
    ReaderMutexLock reader(&lock);
    EXPECT_TRUE(OnOtherThread(try_reader));
    EXPECT_FALSE(OnOtherThread(try_writer));
  }
  {
    WriterMutexLock writer(&lock);
    EXPECT_FALSE(OnOtherThread(try_reader));
    EXPECT_FALSE(OnOtherThread(try_writer));
  }
  // Both holders released their hold at the end of their scope.
  EXPECT_TRUE(OnOtherThread(try_writer));
}

// If readers excluded each other, the second could not raise holding and the first would keep
// waiting, so a failure shows as a hang.
TEST(RWLockTest, TwoReadersHoldAtTheSameTime) {
  RWLock lock;
  Mutex mutex;
  Condition condition;
  int holding = 0;
  auto reader = [&] {
    ReaderMutexLock hold(&lock);
    MutexLock guard(&mutex);
    ++holding;
    condition.Broadcast();
    // Each reader keeps its hold until the other one has its own.
    while (holding < 2) condition.Wait(&mutex);
  };
  std::thread first(reader);
  std::thread second(reader);
  first.join();
  second.join();
  EXPECT_EQ(holding, 2);
}

// The calls return 0 on success. The count runs 2, 1, 0; the failed TryWait leaves it there, Post
// makes it 1 and the last TryWait 0.
TEST(SemaphoreTest, CountsUnits) {
  Semaphore sem(2);
  int count = -1;
  EXPECT_EQ(sem.GetValue(&count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(sem.TryWait(), 0);
  EXPECT_EQ(sem.Wait(), 0);
  EXPECT_NE(sem.TryWait(), 0);
  EXPECT_EQ(sem.Post(), 0);
  EXPECT_EQ(sem.TryWait(), 0);
}

TEST(SemaphoreTest, TimedWaitTimesOutOrTakesAPostedUnit) {
  Semaphore sem(0);
  EXPECT_NE(sem.TimedWait(0, 100000), 0);
  EXPECT_EQ(errno, ETIMEDOUT);
  // The post may come before or after the wait begins; a semaphore keeps the unit, so both orders
  // succeed.
  std::thread poster([&] { sem.Post(); });
  EXPECT_EQ(sem.TimedWait(60, 0), 0);
  poster.join();
}

TEST(SemaphoreLockTest, GivesItsUnitBackOnce) {
  Semaphore sem(1);
  int count = -1;
  {
    SemaphoreLock hold(&sem);
    sem.GetValue(&count);
    EXPECT_EQ(count, 0);
  }
  sem.GetValue(&count);
  EXPECT_EQ(count, 1);
  {
    // Release gives the unit back early; a second post at the end of the scope would raise the
    // count to 2.
    SemaphoreLock hold(&sem);
    hold.Release();
    sem.GetValue(&count);
    EXPECT_EQ(count, 1);
  }
  sem.GetValue(&count);
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace tarvel
