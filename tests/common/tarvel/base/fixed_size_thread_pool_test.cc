#include "common/tarvel/base/fixed_size_thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/hang_watchdog.h"
#include "tests/support/log_capture.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace {

using testing::BlockingTasks;
using testing::DestroyWhileOpening;
using testing::Eventually;
using testing::HangWatchdog;
using testing::RecordTexts;
using testing::StderrCapture;
using testing::SyncCounter;

TEST(JobThreadTest, EmptyTaskEndsTheWorkerSilently) {
  ConcurrentQueue<Task> queue;
  SyncCounter ran;
  queue.Push([&] { ran.Increment(); });
  queue.Push(Task());
  queue.Push([&] { ran.Increment(); });
  StderrCapture capture;
  JobThread worker(&queue);
  worker.Start();
  worker.Join();
  EXPECT_EQ(ran.value(), 1);
  EXPECT_EQ(queue.Size(), 1u);
  EXPECT_TRUE(capture.Lines().empty());
}

TEST(JobThreadTest, ThrowingTaskIsLoggedAndTheWorkerGoesOn) {
  ConcurrentQueue<Task> queue;
  SyncCounter ran;
  queue.Push([] { throw std::runtime_error("bad input"); });
  queue.Push([&] { ran.Increment(); });
  queue.Push(Task());
  StderrCapture capture;
  JobThread worker(&queue);
  worker.Start();
  worker.Join();
  EXPECT_EQ(ran.value(), 1);
  EXPECT_EQ(RecordTexts(capture.Lines()), std::vector<std::string>{"Task failed: bad input"});
}

TEST(JobThreadTest, StopRequestedDuringATaskEndsTheWorkerAfterIt) {
  ConcurrentQueue<Task> queue;
  SyncCounter ran;
  JobThread worker(&queue);
  queue.Push([&] {
    worker.RequestStop();
    ran.Increment();
  });
  queue.Push([&] { ran.Increment(); });
  StderrCapture capture;
  worker.Start();
  worker.Join();
  EXPECT_EQ(ran.value(), 1);
  EXPECT_EQ(queue.Size(), 1u);
  EXPECT_EQ(RecordTexts(capture.Lines()), std::vector<std::string>{"Shutdown thread."});
}

// A worker that finds its stop flag set before it pops a stop task says so;
// one that pops a stop task ends silently. Which one happens is timing, so a
// pool's shutdown writes at most one such record per worker and nothing else.
void ExpectAtMostOneShutdownRecordPerWorker(StderrCapture* capture, long workers) {
  std::vector<std::string> records = RecordTexts(capture->Lines());
  long shutdowns = std::count(records.begin(), records.end(), "Shutdown thread.");
  EXPECT_EQ(shutdowns, static_cast<long>(records.size()));
  EXPECT_LE(shutdowns, workers);
}

TEST(FixedSizeThreadPoolTest, RunsNTasksAtOnce) {
  StderrCapture capture;
  BlockingTasks tasks;
  {
    FixedSizeThreadPool pool(3);
    EXPECT_EQ(pool.IdleThreadCount(), -1);
    for (int i = 0; i < 3; ++i) pool.Schedule(tasks.Make());
    ASSERT_TRUE(tasks.started.WaitAtLeast(3));
    tasks.gate.Open();
  }
  EXPECT_EQ(tasks.finished.value(), 3);
  EXPECT_EQ(tasks.running.highest(), 3);
  ExpectAtMostOneShutdownRecordPerWorker(&capture, 3);
}

TEST(FixedSizeThreadPoolTest, DestructorWaitsForTheRunningTask) {
  BlockingTasks tasks;
  auto pool = std::make_unique<FixedSizeThreadPool>(1);
  pool->Schedule(tasks.Make());
  ASSERT_TRUE(tasks.started.WaitAtLeast(1));
  StderrCapture capture;
  EXPECT_EQ(DestroyWhileOpening(&pool, &tasks.gate, &tasks.finished), 1);
  ExpectAtMostOneShutdownRecordPerWorker(&capture, 1);
}

// Every worker stops after the task it is running; what is still queued
// never runs.
TEST(FixedSizeThreadPoolTest, DestructorDiscardsQueuedTasks) {
  BlockingTasks tasks;
  SyncCounter ran;
  auto pool = std::make_unique<FixedSizeThreadPool>(2);
  FixedSizeThreadPool* const raw = pool.get();
  pool->Schedule(tasks.Make());
  pool->Schedule(tasks.Make());
  ASSERT_TRUE(tasks.started.WaitAtLeast(2));
  for (int i = 0; i < 3; ++i) pool->Schedule([&] { ran.Increment(); });
  StderrCapture quiet;
  HangWatchdog watchdog;  // the join below has no deadline of its own
  std::thread destroyer([&] { pool.reset(); });
  // Three tasks and two stop signals: the workers have been told to stop.
  EXPECT_TRUE(Eventually([&] { return raw->QueuedTaskCount() == 5; }));
  tasks.gate.Open();
  destroyer.join();
  EXPECT_EQ(ran.value(), 0);
}

}  // namespace
}  // namespace tarvel
