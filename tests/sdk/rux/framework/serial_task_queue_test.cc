#include "sdk/rux/framework/serial_task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/tarvel/base/dynamic_thread_pool.h"
#include "common/tarvel/base/mutex.h"
#include "sdk/rux/framework/thread_pool_registry.h"
#include "tests/support/hang_watchdog.h"
#include "tests/support/log_capture.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace rux {
namespace {

using testing::BlockingTasks;
using testing::DestroyWhileOpening;
using testing::Eventually;
using testing::RecordTexts;
using testing::StderrCapture;
using testing::SyncCounter;

// Which tasks ran, in what order, on which threads.
class RunLog {
 public:
  // Both vectors grow under one lock, so entry i of each belongs to the same task.
  void Record(int id) {
    MutexLock lock(&mutex_);
    order_.push_back(id);
    threads_.push_back(std::this_thread::get_id());
  }
  std::vector<int> order() {
    MutexLock lock(&mutex_);
    return order_;
  }
  // The set folds repeated ids together, so its size is the number of distinct workers used.
  std::set<std::thread::id> threads() {
    MutexLock lock(&mutex_);
    return {threads_.begin(), threads_.end()};
  }

 private:
  Mutex mutex_;
  std::vector<int> order_ GUARDED_BY(mutex_);
  std::vector<std::thread::id> threads_ GUARDED_BY(mutex_);
};

DynamicThreadPool* DefaultPool() {
  return dynamic_cast<DynamicThreadPool*>(ThreadPoolRegistry::Instance()->Default());
}

// The shared pool outlives every test. Each test leaves it settled, every
// worker idle and the retired ones joined, so that no finished thread is left
// unjoined when the process ends.
class SerialTaskQueueTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DynamicThreadPool* pool = DefaultPool();
    // The counts are polled because a worker may turn idle a moment after its task has ended.
    ASSERT_TRUE(Eventually([&] { return pool->IdleThreadCount() == pool->LiveThreadCount(); }));
    pool->Schedule([] {});
    EXPECT_EQ(pool->UnjoinedThreadCount(), 0);
  }
};

TEST_F(SerialTaskQueueTest, LimitOfOneOrLessKeepsOrderWithoutOverlapOnOneDrainWorker) {
  // Limits of 0 and -3 are expected to behave exactly like 1.
  for (int limit : {1, 0, -3}) {
    SCOPED_TRACE("max_running " + std::to_string(limit));
    SerialTaskQueue queue("rux.OnTts", limit);
    queue.WaitIdle();  // nothing posted: returns at once

    RunLog log;
    BlockingTasks tasks;
    Task block = tasks.Make();
    for (int id = 1; id <= 3; ++id) {
      // The id is captured by value because the loop variable changes while earlier tasks are
      // still pending; everything else is shared by reference.
      queue.Post([&, id] {
        log.Record(id);
        block();
      });
    }
    // The first task holds the closed gate once it has started, with 2 and 3 already posted behind
    // it. A queue that let them overlap could then push running.highest() above 1.
    ASSERT_TRUE(tasks.started.WaitAtLeast(1));
    tasks.gate.Open();
    queue.WaitIdle();
    EXPECT_EQ(tasks.finished.value(), 3);
    EXPECT_EQ(tasks.running.highest(), 1);
    EXPECT_EQ(log.order(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(log.threads().size(), 1u);
  }
}

TEST_F(SerialTaskQueueTest, TaskPostedByATaskRunsAfterItOnTheSameWorker) {
  SerialTaskQueue queue("rux.OnRecBase", 1);
  RunLog log;
  queue.Post([&] {
    // The inner task is posted before 1 is recorded, so the order 1, 2 shows that Post does not
    // run it inline.
    queue.Post([&] { log.Record(2); });
    log.Record(1);
  });
  queue.WaitIdle();
  EXPECT_EQ(log.order(), (std::vector<int>{1, 2}));
  EXPECT_EQ(log.threads().size(), 1u);
}

TEST_F(SerialTaskQueueTest, KnowsWhetherTheCallerRunsOneOfItsTasks) {
  SerialTaskQueue queue("rux.OnRecBase", 1);
  SerialTaskQueue other("rux.OnRecBaseCb", 1);
  // The start value -1 means that the task did not run, which keeps it apart from a false answer
  // (0) and a true one (1).
  std::atomic<int> inside{-1}, inside_other{-1}, other_inside{-1};
  queue.Post([&] { inside = queue.IsCurrent(); });
  other.Post([&] {
    inside_other = queue.IsCurrent();
    other_inside = other.IsCurrent();
  });
  queue.WaitIdle();
  other.WaitIdle();
  EXPECT_EQ(inside, 1);
  EXPECT_EQ(inside_other, 0);
  EXPECT_EQ(other_inside, 1);
  EXPECT_FALSE(queue.IsCurrent());
  // The pool thread keeps no mark once the task is over.
  std::atomic<int> after{-1};
  other.Post([&] { after = queue.IsCurrent(); });
  other.WaitIdle();
  EXPECT_EQ(after, 0);
}

TEST_F(SerialTaskQueueTest, ABoundedWaitForIdleGivesUpWhileATaskRuns) {
  SerialTaskQueue queue("rux.OnRecBase", 1);
  EXPECT_TRUE(queue.WaitIdleFor(0));
  BlockingTasks tasks;
  queue.Post(tasks.Make());
  ASSERT_TRUE(tasks.started.WaitAtLeast(1));
  // The gate is still closed, so the 50 ms must run out and the wait report false.
  EXPECT_FALSE(queue.WaitIdleFor(50));
  tasks.gate.Open();
  EXPECT_TRUE(queue.WaitIdleFor(testing::kWaitDeadlineMs));
  EXPECT_EQ(tasks.finished.value(), 1);
}

TEST_F(SerialTaskQueueTest, RunsExactlyTheLimitAtOnce) {
  for (int limit : {2, 3}) {
    SCOPED_TRACE("max_running " + std::to_string(limit));
    SerialTaskQueue queue("limited", limit);
    RunLog log;
    BlockingTasks tasks;
    Task block = tasks.Make();
    // One task more than the limit: with limit 2, tasks 1 and 2 fill both places and task 3 stays
    // pending until the gate opens.
    for (int id = 1; id <= limit + 1; ++id) {
      queue.Post([&, id] {
        log.Record(id);
        block();
      });
    }
    ASSERT_TRUE(tasks.started.WaitAtLeast(limit));
    tasks.gate.Open();
    queue.WaitIdle();
    EXPECT_EQ(tasks.finished.value(), limit + 1);
    EXPECT_EQ(tasks.running.highest(), limit);
    // The last task waited for a drain worker to come free and ran on it.
    EXPECT_EQ(log.order().back(), limit + 1);
    EXPECT_EQ(log.threads().size(), static_cast<size_t>(limit));
  }
}

TEST_F(SerialTaskQueueTest, ThrowingTaskIsLoggedAndTheQueueGoesOn) {
  SerialTaskQueue queue("rux.OnRecBaseCb", 1);
  DynamicThreadPool* pool = DefaultPool();
  // The pool is settled before the capture starts, because the test compares the complete list of
  // captured records.
  ASSERT_TRUE(Eventually([&] { return pool->IdleThreadCount() == pool->LiveThreadCount(); }));
  RunLog log;
  StderrCapture capture;
  queue.Post([&] {
    log.Record(1);
    throw std::runtime_error("no route to host");
  });
  queue.Post([&] { log.Record(2); });
  queue.WaitIdle();
  // Posted after the queue went idle, so it needs a fresh drain. It would stay pending if the
  // exception had left the earlier drain counted as running.
  queue.Post([&] { log.Record(3); });
  queue.WaitIdle();
  EXPECT_EQ(log.order(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>{"Task failed: no route to host"});
}

TEST_F(SerialTaskQueueTest, DeletionRunsEveryPendingTaskFirst) {
  auto queue = std::make_unique<SerialTaskQueue>("rux.OnRecBaseCb", 1);
  BlockingTasks tasks;
  SyncCounter ran;
  queue->Post(tasks.Make());
  // With a limit of 1 these three cannot start while the first task blocks, so all of them are
  // pending when deletion begins.
  for (int i = 0; i < 3; ++i) queue->Post([&] { ran.Increment(); });
  ASSERT_TRUE(tasks.started.WaitAtLeast(1));
  EXPECT_EQ(DestroyWhileOpening(&queue, &tasks.gate, &ran), 3);
}

// Every recognition session holds a pool thread for as long as it lasts, so
// sessions started together must all get one, beyond the pool's first four;
// afterwards the pool shrinks back to four.
// A pool whose next Schedule fails, as when memory runs out.
class PoolWithFailingSchedule : public ThreadPoolInterface {
 public:
  void Schedule(const Task& task) override {
    // The exchange clears the flag as it reads it, so one call fails and the next goes through to
    // the real pool.
    if (fail_next.exchange(false)) throw std::bad_alloc();
    pool_.Schedule(task);
  }
  std::atomic<bool> fail_next{false};

 private:
  DynamicThreadPool pool_{1};
};

TEST_F(SerialTaskQueueTest, AFailedScheduleCountsNoDrainAndDropsTheTask) {
  // Declared before the queue so that it is destroyed after it.
  PoolWithFailingSchedule pool;
  auto queue = std::make_unique<SerialTaskQueue>("rux.OnTts", 1, &pool);
  SyncCounter ran;
  pool.fail_next = true;
  // The amounts tell the tasks apart: a final value of 1 means that just the second task ran, 11
  // that the dropped one ran as well.
  EXPECT_THROW(queue->Post([&] { ran.Add(10); }), std::bad_alloc);
  queue->Post([&] { ran.Increment(); });
  if (!ran.WaitAtLeast(1)) {
    queue.release();  // WaitIdle would wait for the drain counted but never scheduled
    FAIL() << "the queue stays blocked after a failed schedule";
  }
  queue->WaitIdle();
  EXPECT_EQ(ran.value(), 1);
}

TEST_F(SerialTaskQueueTest, QueuesStartedTogetherRunInParallel) {
  constexpr int kQueues = 6;
  DynamicThreadPool* pool = DefaultPool();
  BlockingTasks tasks;
  std::vector<std::unique_ptr<SerialTaskQueue>> queues;
  for (int i = 0; i < kQueues; ++i) {
    queues.push_back(std::make_unique<SerialTaskQueue>("rux.OnRecBase", 1));
  }
  for (auto& queue : queues) queue->Post(tasks.Make());
  // Each blocked task occupies a worker, so all six can have started only if six workers exist at
  // the same time.
  EXPECT_TRUE(tasks.started.WaitAtLeast(kQueues));
  tasks.gate.Open();
  // Destroying a queue waits for its tasks, which makes the finished count final.
  queues.clear();
  EXPECT_EQ(tasks.finished.value(), kQueues);

  EXPECT_TRUE(
      Eventually([&] { return pool->IdleThreadCount() == 4 && pool->LiveThreadCount() == 4; }));
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
