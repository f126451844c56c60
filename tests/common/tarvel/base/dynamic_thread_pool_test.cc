/*
 * Checks a pool that starts with a given number of workers, adds one when a task finds none idle,
 * and lets surplus workers retire. Tasks held at a gate keep workers busy, so that counts can be
 * compared at known moments. Workers change state in their own time, so most counts are waited
 * for, and a direct check follows only what Schedule or the destructor settles before returning.
 * The log is a second witness: "Create dynamic thread:" marks a worker added later, "shutdown."
 * one still there when the pool is destroyed. Whatever the tasks refer to must be declared before
 * the pool, so that it outlives the workers.
 */
#include "common/tarvel/base/dynamic_thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/tarvel/base/logging.h"
#include "tests/support/hang_watchdog.h"
#include "tests/support/log_capture.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace {

using testing::BlockingTasks;
using testing::DestroyWhileOpening;
using testing::Eventually;
using testing::ProcessThreadIds;
using testing::RecordTexts;
using testing::StderrCapture;
using testing::SyncCounter;
using testing::ThreadsStartedSince;

class DynamicThreadPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A sanitizer may add a thread of its own with the first one started;
    // let that happen before the test counts threads.
    std::thread([] {}).join();
    threads_before_ = ProcessThreadIds();
  }

  // Threads started during the test that are still there.
  int ExtraThreads() { return ThreadsStartedSince(threads_before_); }

  // A new worker counts as idle only once it has got to run, which can be after the pool's
  // constructor has returned. Tests therefore wait here before scheduling tasks that must find
  // idle workers.
  static bool WaitUntilIdle(DynamicThreadPool* pool, int idle) {
    return Eventually([&] { return pool->IdleThreadCount() == idle; });
  }

  // The records for growing from `from` to `to` live workers, both included. When `from` is
  // greater, as in CreateRecords(4, 3) for a burst that fits the pool, the list is empty.
  static std::vector<std::string> CreateRecords(int from, int to) {
    std::vector<std::string> records;
    for (int live = from; live <= to; ++live) {
      records.push_back("Create dynamic thread:" + std::to_string(live));
    }
    return records;
  }

  // The threads present before the test, the baseline for ExtraThreads.
  std::set<int> threads_before_;
};

TEST_F(DynamicThreadPoolTest, GrowsByOneWorkerForATaskThatFindsNoIdleWorker) {
  StderrCapture capture;
  // Declared outside the block, because the pool's destructor still needs the tasks' gate and
  // counters.
  BlockingTasks tasks;
  {
    DynamicThreadPool pool(4);
    EXPECT_EQ(ExtraThreads(), 4);
    ASSERT_TRUE(WaitUntilIdle(&pool, 4));
    for (int i = 0; i < 4; ++i) pool.Schedule(tasks.Make());
    ASSERT_TRUE(tasks.started.WaitAtLeast(4));
    EXPECT_EQ(ExtraThreads(), 4);
    EXPECT_EQ(pool.IdleThreadCount(), 0);

    // All four workers are held at the gate, so this task finds none idle. The new thread is
    // started inside Schedule, which is why the count of 5 is checked without waiting.
    pool.Schedule(tasks.Make());
    EXPECT_EQ(ExtraThreads(), 5);
    ASSERT_TRUE(tasks.started.WaitAtLeast(5));
    tasks.gate.Open();
    ASSERT_TRUE(tasks.finished.WaitAtLeast(5));
    // Four workers stay; the fifth finds four idle and retires.
    ASSERT_TRUE(WaitUntilIdle(&pool, 4));
    ASSERT_TRUE(Eventually([&] { return pool.UnjoinedThreadCount() == 1; }));
  }
  // One record for the fifth worker, then one "shutdown." for each of the four that stayed. The
  // retired worker writes none. The pool is gone by now, so no record can still be on its way.
  std::vector<std::string> expected = CreateRecords(5, 5);
  expected.insert(expected.end(), 4, "shutdown.");
  EXPECT_EQ(RecordTexts(capture.Lines()), expected);
}

// Tasks scheduled in a row before any woken worker gets to run must not queue
// behind one idle worker: each claims a worker of its own or starts one.
TEST_F(DynamicThreadPoolTest, BurstOfBlockingTasksRunsAllAtOnce) {
  struct Case {
    int n;
    int burst;
  };
  for (const Case& c : {Case{4, 5}, Case{1, 5}, Case{2, 7}, Case{3, 3}}) {
    SCOPED_TRACE("pool of " + std::to_string(c.n) + ", burst of " + std::to_string(c.burst));
    BlockingTasks tasks;
    StderrCapture quiet;  // keeps the pool's "shutdown." records out of the output
    DynamicThreadPool pool(c.n);
    ASSERT_TRUE(WaitUntilIdle(&pool, c.n));
    // Started once the pool is idle, so it holds just the burst's records: a pool of 2 with a
    // burst of 7 gives those for 3 to 7. It is destroyed before the pool, whose shutdown records
    // then go to `quiet`.
    StderrCapture capture;
    for (int i = 0; i < c.burst; ++i) pool.Schedule(tasks.Make());
    EXPECT_EQ(RecordTexts(capture.Lines()), CreateRecords(c.n + 1, c.burst));
    // An EXPECT and not an ASSERT, so that a failure still goes on to open the gate; the pool's
    // destructor waits for the tasks held there.
    EXPECT_TRUE(tasks.started.WaitAtLeast(c.burst));
    EXPECT_EQ(tasks.running.highest(), c.burst);
    tasks.gate.Open();
  }
}

TEST_F(DynamicThreadPoolTest, SurplusWorkersRetireAndTheNextScheduleJoinsThem) {
  BlockingTasks tasks;
  DynamicThreadPool pool(4);
  ASSERT_TRUE(WaitUntilIdle(&pool, 4));
  {
    StderrCapture capture;
    for (int i = 0; i < 6; ++i) pool.Schedule(tasks.Make());
    EXPECT_EQ(RecordTexts(capture.Lines()), CreateRecords(5, 6));
  }
  ASSERT_TRUE(tasks.started.WaitAtLeast(6));
  EXPECT_EQ(ExtraThreads(), 6);
  tasks.gate.Open();

  // Six workers fall idle where four are kept, so two retire and wait to be joined. Both counts
  // are tested together, as either one alone could hold for a moment on the way.
  ASSERT_TRUE(
      Eventually([&] { return pool.IdleThreadCount() == 4 && pool.UnjoinedThreadCount() == 2; }));
  // A retired worker may still be on its way out when it is counted as unjoined, so the thread
  // count is waited for separately.
  EXPECT_TRUE(Eventually([&] { return ExtraThreads() == 4; }));

  SyncCounter ran;
  pool.Schedule([&] { ran.Increment(); });
  // No wait is needed: Schedule itself joins the retired workers before it returns.
  EXPECT_EQ(pool.UnjoinedThreadCount(), 0);
  EXPECT_TRUE(ran.WaitAtLeast(1));
  EXPECT_TRUE(WaitUntilIdle(&pool, 4));
}

TEST_F(DynamicThreadPoolTest, DestructorWaitsForRunningTasksAndEndsEveryWorker) {
  BlockingTasks tasks;
  auto pool = std::make_unique<DynamicThreadPool>(2);
  ASSERT_TRUE(WaitUntilIdle(pool.get(), 2));
  for (int i = 0; i < 2; ++i) pool->Schedule(tasks.Make());
  ASSERT_TRUE(tasks.started.WaitAtLeast(2));
  // Started after both tasks are running, so the records compared below belong to the destruction
  // alone.
  StderrCapture capture;
  EXPECT_EQ(DestroyWhileOpening(&pool, &tasks.gate, &tasks.finished), 2);
  EXPECT_EQ(RecordTexts(capture.Lines()), (std::vector<std::string>{"shutdown.", "shutdown."}));
  EXPECT_TRUE(Eventually([&] { return ExtraThreads() == 0; }));
}

TEST_F(DynamicThreadPoolTest, DestructorRunsEveryTaskScheduledBeforeIt) {
  SyncCounter ran;
  StderrCapture capture;
  {
    DynamicThreadPool pool(2);
    for (int i = 0; i < 10; ++i) pool.Schedule([&] { ran.Increment(); });
  }
  // Read without waiting, since the destructor returns only after the queued tasks have run.
  EXPECT_EQ(ran.value(), 10);
  // Workers started on the way may retire before the destructor begins; the
  // ones still there at the end each say so.
  std::vector<std::string> records = RecordTexts(capture.Lines());
  long created = std::count_if(records.begin(), records.end(), [](const std::string& text) {
    return text.rfind("Create dynamic thread:", 0) == 0;
  });
  long shutdowns = std::count(records.begin(), records.end(), "shutdown.");
  EXPECT_GE(shutdowns, 2);
  // With three workers started on the way, for example, anything from 2 to 5 "shutdown." records
  // is right, depending on how many retired first. The sum below then rules out any other kind of
  // record.
  EXPECT_LE(shutdowns, 2 + created);
  EXPECT_EQ(static_cast<size_t>(created + shutdowns), records.size());
}

TEST_F(DynamicThreadPoolTest, WorkersWriteAVerboseRecordWhenTheyStart) {
  int32_t saved_v = flag_v;
  flag_v = 1;
  StderrCapture capture;
  { DynamicThreadPool pool(2); }
  // Restored only after the block has destroyed the pool: workers read the flag as they start,
  // which may be after the constructor has returned.
  flag_v = saved_v;
  std::vector<std::string> records = RecordTexts(capture.Lines());
  // Two workers write at the same time, so the order of their records is chance. Capitals sort
  // before small letters, which puts the "Try" records first.
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records,
            (std::vector<std::string>{"Try to call Run in thread.", "Try to call Run in thread.",
                                      "shutdown.", "shutdown."}));
}

TEST_F(DynamicThreadPoolTest, ThrowingTaskIsLoggedAndItsWorkerGoesOn) {
  SyncCounter ran;
  StderrCapture capture;
  {
    DynamicThreadPool pool(1);
    ASSERT_TRUE(WaitUntilIdle(&pool, 1));
    // The count goes up before the throw, so reaching 3 shows that every task was entered, the
    // failing ones included.
    pool.Schedule([&] {
      ran.Increment();
      throw std::runtime_error("bad input");
    });
    pool.Schedule([&] {
      ran.Increment();
      // An int carries no what() text, so the record for this task is the bare "Task failed".
      throw 7;
    });
    pool.Schedule([&] { ran.Increment(); });
    ASSERT_TRUE(ran.WaitAtLeast(3));
    ASSERT_TRUE(Eventually([&] { return pool.LiveThreadCount() == 1; }));
    ASSERT_TRUE(WaitUntilIdle(&pool, 1));
  }
  std::vector<std::string> records = RecordTexts(capture.Lines());
  std::vector<std::string> failures;
  // Three quick tasks may or may not bring extra workers, so the other records vary from run to
  // run; only the failures are compared.
  std::copy_if(records.begin(), records.end(), std::back_inserter(failures),
               [](const std::string& text) { return text.rfind("Task failed", 0) == 0; });
  std::sort(failures.begin(), failures.end());
  EXPECT_EQ(failures, (std::vector<std::string>{"Task failed", "Task failed: bad input"}));
}

// A pool whose next worker fails to start, as when memory runs out.
class PoolWithFailingStart : public DynamicThreadPool {
 public:
  explicit PoolWithFailingStart(int n) : DynamicThreadPool(n) {}
  std::atomic<bool> fail_next_start{false};

 protected:
  // The exchange clears the flag as it reads it, so exactly one start fails. While the base
  // constructor runs, a virtual call reaches the base version, so this override affects only
  // workers started later.
  void StartWorker() override {
    if (fail_next_start.exchange(false)) throw std::bad_alloc();
    DynamicThreadPool::StartWorker();
  }
};

TEST_F(DynamicThreadPoolTest, AWorkerThatFailsToStartIsNotCountedAndItsTaskIsDropped) {
  StderrCapture quiet;
  // With no workers at first, the next Schedule has to start one, and that is the start made to
  // fail.
  auto pool = std::make_unique<PoolWithFailingStart>(0);
  SyncCounter ran;
  pool->fail_next_start = true;
  EXPECT_THROW(pool->Schedule([&] { ran.Add(10); }), std::bad_alloc);
  const int live = pool->LiveThreadCount();
  if (live != 0) {
    pool.release();  // its destructor would wait for the uncounted worker for ever
    FAIL() << "a worker that never started is counted: " << live;
  }
  pool->Schedule([&] { ran.Increment(); });
  pool.reset();
  // The dropped task would have added 10, so a total of 1 shows that only the second task ran; 11
  // would mean the first had stayed in the queue.
  EXPECT_EQ(ran.value(), 1);
}

TEST_F(DynamicThreadPoolTest, EmptyTaskIsSkipped) {
  SyncCounter ran;
  DynamicThreadPool pool(1);
  // For a JobThread an empty task is the signal to stop. Here it must be passed over, and the task
  // after it must still run.
  pool.Schedule(Task());
  pool.Schedule([&] { ran.Increment(); });
  EXPECT_TRUE(ran.WaitAtLeast(1));
}

}  // namespace
}  // namespace tarvel
