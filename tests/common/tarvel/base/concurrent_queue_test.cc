/*
 * Checks the queue's order, its exchange with a plain deque, and that a blocked Pop is woken by
 * Push and by Swap. The threaded tests let a second thread pop and count a SyncCounter up, so the
 * main thread can wait for the result before it joins.
 */
#include "common/tarvel/base/concurrent_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/sync_points.h"

namespace tarvel {
namespace {

using testing::Eventually;
using testing::SyncCounter;

// Whether the thread `tid` of this process is asleep, as a thread blocked on
// a condition is.
bool IsAsleep(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The thread name stands in parentheses and may itself hold a ')', so the last one is sought;
  // the state letter follows it. An unreadable file leaves the line empty and gives false.
  size_t name_end = line.rfind(')');
  return name_end != std::string::npos && line.compare(name_end, 3, ") S") == 0;
}

TEST(ConcurrentQueueTest, KeepsFirstInFirstOutOrder) {
  ConcurrentQueue<int> queue;
  EXPECT_TRUE(queue.Empty());
  // Stays -1 below, since a failed TryPop must not touch the output.
  int out = -1;
  EXPECT_FALSE(queue.TryPop(&out));
  EXPECT_EQ(out, -1);

  for (int i = 1; i <= 3; ++i) queue.Push(i);
  EXPECT_FALSE(queue.Empty());
  EXPECT_EQ(queue.Size(), 3u);
  ASSERT_TRUE(queue.TryPop(&out));
  EXPECT_EQ(out, 1);
  queue.Pop(&out);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(queue.Size(), 1u);
}

TEST(ConcurrentQueueTest, SwapExchangesTheWholeContents) {
  ConcurrentQueue<int> queue;
  queue.Push(1);
  queue.Push(2);
  std::deque<int> other{7};
  queue.Swap(&other);
  EXPECT_EQ(other, (std::deque<int>{1, 2}));
  EXPECT_EQ(queue.Size(), 1u);
  int out = 0;
  queue.Pop(&out);
  EXPECT_EQ(out, 7);
}

TEST(ConcurrentQueueTest, SwapThatFillsTheQueueWakesAWaitingPop) {
  ConcurrentQueue<int> queue;
  SyncCounter popped;
  std::atomic<pid_t> popper_tid{0};
  int out = 0;
  std::thread popper([&] {
    popper_tid = gettid();
    queue.Pop(&out);
    popped.Increment();
  });
  // Were Swap to run before Pop blocks, Pop would find the 42 without being woken and the test
  // would prove nothing.
  ASSERT_TRUE(Eventually([&] { return popper_tid != 0 && IsAsleep(popper_tid); }));
  std::deque<int> other{42};
  queue.Swap(&other);
  bool woken = popped.WaitAtLeast(1);
  // Without an element the join below would never return.
  if (!woken) queue.Push(0);  // lets the popper end
  popper.join();
  EXPECT_TRUE(woken);
  EXPECT_EQ(out, 42);
  EXPECT_TRUE(other.empty());
}

TEST(ConcurrentQueueTest, PopWaitsForAPush) {
  ConcurrentQueue<int> queue;
  SyncCounter popped;
  int out = 0;
  std::thread popper([&] {
    queue.Pop(&out);
    popped.Increment();
  });
  // Pop may not have begun yet; either order must deliver the 42.
  queue.Push(42);
  EXPECT_TRUE(popped.WaitAtLeast(1));
  popper.join();
  EXPECT_EQ(out, 42);
  EXPECT_TRUE(queue.Empty());
}

}  // namespace
}  // namespace tarvel
