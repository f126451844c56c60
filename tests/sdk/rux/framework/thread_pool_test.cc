/*
 * Checks that the shared fixed pool is a single object and that it can run eight tasks side by
 * side.
 */
#include "sdk/rux/framework/thread_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace rux {
namespace {

using testing::BlockingTasks;
using testing::RecordTexts;
using testing::StderrCapture;

TEST(GlobalFixedThreadPoolTest, IsOnePoolOfEightThreads) {
  FixedSizeThreadPool* pool = GlobalFixedThreadPool();
  EXPECT_EQ(GlobalFixedThreadPool(), pool);

  BlockingTasks tasks;
  StderrCapture capture;
  // The tasks stay held until the gate opens, so with fewer than eight threads some would remain
  // queued and the wait for eight starts would fail.
  for (int i = 0; i < 8; ++i) AddTask(pool, tasks.Make());
  EXPECT_EQ(RecordTexts(capture.Lines()), std::vector<std::string>(8, "Adding new task"));
  EXPECT_TRUE(tasks.started.WaitAtLeast(8));  // all eight run at once
  tasks.gate.Open();
  EXPECT_TRUE(tasks.finished.WaitAtLeast(8));
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
