#include "common/tarvel/base/concurrent_queue.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "tests/support/sync_points.h"

namespace tarvel {
namespace {

using testing::SyncCounter;

TEST(ConcurrentQueueTest, KeepsFirstInFirstOutOrder) {
  ConcurrentQueue<int> queue;
  EXPECT_TRUE(queue.Empty());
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

TEST(ConcurrentQueueTest, PopWaitsForAPush) {
  ConcurrentQueue<int> queue;
  SyncCounter popped;
  int out = 0;
  std::thread popper([&] {
    queue.Pop(&out);
    popped.Increment();
  });
  queue.Push(42);
  EXPECT_TRUE(popped.WaitAtLeast(1));
  popper.join();
  EXPECT_EQ(out, 42);
  EXPECT_TRUE(queue.Empty());
}

}  // namespace
}  // namespace tarvel
