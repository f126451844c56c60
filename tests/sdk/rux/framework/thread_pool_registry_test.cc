#include "sdk/rux/framework/thread_pool_registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "common/tarvel/base/dynamic_thread_pool.h"
#include "common/tarvel/base/logging.h"
#include "sdk/rux/framework/serial_task_queue.h"
#include "tests/support/death_test_style.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace rux {
namespace {

using testing::Eventually;
using testing::ProcessThreadIds;
using testing::ThreadsStartedSince;

TEST(ThreadPoolRegistryTest, DefaultPoolIsOneSharedDynamicPoolOfFour) {
  ThreadPoolRegistry* registry = ThreadPoolRegistry::Instance();
  EXPECT_EQ(ThreadPoolRegistry::Instance(), registry);
  ThreadPoolInterface* pool = registry->Default();
  ASSERT_NE(dynamic_cast<DynamicThreadPool*>(pool), nullptr);
  EXPECT_EQ(registry->Default(), pool);
  EXPECT_TRUE(Eventually([&] { return pool->IdleThreadCount() == 4; }));
}

// These run in a process of their own started afresh, since the registry
// lives as long as the process and the pool's threads do not survive a fork.
class ThreadPoolRegistryDeathTest : public ::testing::Test {
 private:
  testing::ThreadsafeDeathTestStyle style_;
};

TEST_F(ThreadPoolRegistryDeathTest, FirstQueueStartsTheFourPoolThreads) {
  EXPECT_EXIT(
      {
        std::thread([] {}).join();  // any thread a sanitizer adds comes now
        std::set<int> before = ProcessThreadIds();
        SerialTaskQueue first("rux.OnRecBase", 1);
        int after_first = ThreadsStartedSince(before);
        SerialTaskQueue second("rux.OnTts", 1);
        int after_second = ThreadsStartedSince(before);
        std::fprintf(stderr, "threads started: %d, then %d\n", after_first, after_second);
        std::_Exit(after_first == 4 && after_second == 4 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The default pool goes as the process ends: it runs the tasks still queued
// and joins its workers before the objects they use are destroyed.
TEST_F(ThreadPoolRegistryDeathTest, ExitRunsTheTasksStillQueued) {
  EXPECT_EXIT(
      {
        alarm(testing::kWaitDeadlineMs / 1000);  // a hang fails as a signal
        static testing::Gate* const gate = new testing::Gate;
        // Never deleted: its tasks run while the process ends.
        auto* queue = new SerialTaskQueue("rux.OnTts", 1);
        // Registered after the registry was made, so it runs before the
        // registry goes: the first task is held until the process ends.
        std::atexit([] { gate->Open(); });
        queue->Post([] {
          gate->Wait();
          // A slow task: the process would be gone before the next one ran.
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
        queue->Post([] { std::fprintf(stderr, "queued task ran\n"); });
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "queued task ran\n");
}

// A task that never ends (a session the host did not release) must not hold
// the process at exit: its pool is left running after a grace period.
TEST_F(ThreadPoolRegistryDeathTest, ExitDoesNotWaitForATaskThatNeverEnds) {
  EXPECT_EXIT(
      {
        alarm(testing::kWaitDeadlineMs / 1000);  // a hang fails as a signal
        static testing::Gate* const started = new testing::Gate;
        static std::promise<void>* const never = new std::promise<void>;
        auto* queue = new SerialTaskQueue("rux.OnRecBase", 1);
        queue->Post([] {
          started->Open();
          never->get_future().wait();
        });
        started->Wait();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "Pool default still runs tasks at exit; leaving it running");
}

// exit() runs the static destructors on the worker that wrote the record;
// nothing there may wait for that worker.
TEST_F(ThreadPoolRegistryDeathTest, FatalRecordOnAPoolWorkerEndsTheProcessWithCodeOne) {
  EXPECT_EXIT(
      {
        alarm(testing::kWaitDeadlineMs / 1000);  // a hang fails as a signal
        SerialTaskQueue queue("rux.OnRecBase", 1);
        queue.Post([] { LOG(FATAL) << "worker failed"; });
        queue.WaitIdle();
      },
      ::testing::ExitedWithCode(1), "\\] worker failed\n");
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
