#include "sdk/rux/framework/thread_looper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/tarvel/base/mutex.h"
#include "tests/support/log_capture.h"
#include "tests/support/sleep_watch.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace rux {
namespace {

using testing::Eventually;
using testing::Gate;
using testing::KernelThreadId;
using testing::RecordTexts;
using testing::SleepWatch;
using testing::StderrCapture;
using testing::SyncCounter;

// The names of the tasks that ran, in order.
class RunOrder {
 public:
  Task Record(const std::string& name) {
    return [this, name] {
      MutexLock lock(&mutex_);
      names_.push_back(name);
    };
  }
  std::vector<std::string> names() {
    MutexLock lock(&mutex_);
    return names_;
  }

 private:
  Mutex mutex_;
  std::vector<std::string> names_ GUARDED_BY(mutex_);
};

int LooperThreadId(ThreadLooper* looper) {
  int id = 0;
  looper->PostAndWait([&] { id = KernelThreadId(); });
  return id;
}

TEST(ThreadLooperTest, RunsByDueTimeThenIdWithLastTasksBehindEverything) {
  ThreadLooper looper;
  RunOrder order;
  Gate gate;
  // Holds the looper until everything is queued, so only the order decides.
  uint64_t held = looper.PostDelayed([&] { gate.Wait(); }, 0);
  looper.PostDelayed(order.Record("d300"), 300);
  uint64_t last = looper.PostLast(order.Record("last1"));
  uint64_t d100 = looper.PostDelayed(order.Record("d100"), 100);
  looper.PostAfter(d100, order.Record("after_d100_a"));
  looper.PostAfter(held, order.Record("after_running"));
  looper.PostAfter(d100, order.Record("after_d100_b"));
  looper.PostAfter(999999, order.Record("after_unknown"));
  looper.PostDelayed(order.Record("d0"), 0);
  looper.PostAfter(last, order.Record("after_last1"));
  looper.PostLast(order.Record("last2"));
  looper.PostDelayed(order.Record("d200"), 200);
  gate.Open();
  looper.WaitIdle();

  EXPECT_EQ(order.names(), (std::vector<std::string>{"after_unknown", "after_running", "d0", "d100",
                                                     "after_d100_a", "after_d100_b", "d200", "d300",
                                                     "last1", "after_last1", "last2"}));
}

// The looper sleeps until its head is due; a far head, even one past the
// range of a single timed wait, must neither wake it early nor keep it awake.
TEST(ThreadLooperTest, EarlierPostWakesALooperAsleepUntilAFarHead) {
  for (uint32_t far_ms : {3600u * 1000u, std::numeric_limits<uint32_t>::max()}) {
    SCOPED_TRACE("head due in " + std::to_string(far_ms) + " ms");
    ThreadLooper looper;
    SleepWatch looper_thread(looper.GetTid(), LooperThreadId(&looper));
    RunOrder order;
    uint64_t far = looper.PostDelayed(order.Record("far"), far_ms);
    ASSERT_TRUE(Eventually([&] { return looper_thread.Asleep(); }));

    looper.PostAndWait(order.Record("now"));
    EXPECT_EQ(order.names(), std::vector<std::string>{"now"});
    EXPECT_TRUE(Eventually([&] { return looper_thread.Asleep(); }));
    looper.Cancel(far);
  }
}

TEST(ThreadLooperTest, QuitRunsEverythingQueuedThenRefusesPosts) {
  ThreadLooper looper;
  RunOrder order;
  looper.PostDelayed(order.Record("d300"), 300);
  looper.PostLast(order.Record("last"));
  looper.PostDelayed(order.Record("d0"), 0);
  looper.Quit();
  EXPECT_EQ(order.names(), (std::vector<std::string>{"d0", "d300", "last"}));

  StderrCapture capture;
  EXPECT_EQ(looper.PostDelayed(order.Record("late"), 0), 0u);
  EXPECT_EQ(looper.PostLast(order.Record("late")), 0u);
  EXPECT_EQ(looper.PostAfter(1, order.Record("late")), 0u);
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>(3, "ThreadLooper already exited."));
  looper.Quit();  // a second quit does nothing
  EXPECT_EQ(order.names().size(), 3u);
}

TEST(ThreadLooperTest, DeleteFromATaskFinishesTheQueueThenFreesTheLooper) {
  auto* looper = new ThreadLooper;
  int thread_id = LooperThreadId(looper);
  RunOrder order;
  SyncCounter finished;
  Gate gate;
  looper->PostDelayed([&] { gate.Wait(); }, 0);
  looper->PostDelayed(
      [&] {
        ThreadLooper::Delete(looper);
        order.Record("deleter")();
      },
      0);
  looper->PostDelayed(order.Record("d100"), 100);
  looper->PostLast([&] {
    order.Record("last")();
    finished.Increment();
  });
  gate.Open();

  ASSERT_TRUE(finished.WaitAtLeast(1));
  EXPECT_EQ(order.names(), (std::vector<std::string>{"deleter", "d100", "last"}));
  // The thread ends only once the looper has deleted itself.
  EXPECT_TRUE(Eventually([&] { return testing::ProcessThreadIds().count(thread_id) == 0; }));
}

TEST(ThreadLooperTest, DeleteFromAnotherThreadWaitsForTheQueue) {
  auto* looper = new ThreadLooper;
  RunOrder order;
  looper->PostDelayed(order.Record("d200"), 200);
  looper->PostLast(order.Record("last"));
  ThreadLooper::Delete(looper);
  EXPECT_EQ(order.names(), (std::vector<std::string>{"d200", "last"}));
}

// The waiter must be blocked before the task can start, so the test holds the
// looper until it sleeps; the task itself is held until it has started.
TEST(ThreadLooperTest, WaitTaskReturnsOnlyOnceTheTaskHasRun) {
  for (bool post_last : {false, true}) {
    SCOPED_TRACE(post_last ? "posted last" : "posted with no delay");
    ThreadLooper looper;
    Gate hold_looper, hold_task;
    SyncCounter started, finished;
    looper.PostDelayed([&] { hold_looper.Wait(); }, 0);
    Task task = [&] {
      started.Increment();
      hold_task.Wait();
      finished.Increment();
    };
    uint64_t id = post_last ? looper.PostLast(task) : looper.PostDelayed(task, 0);

    SleepWatch waiter;
    std::thread releaser([&] {
      if (!Eventually([&] { return waiter.Asleep(); })) ADD_FAILURE() << "waiter never slept";
      hold_looper.Open();
      if (!started.WaitAtLeast(1)) ADD_FAILURE() << "task never started";
      hold_task.Open();
    });
    looper.WaitTask(id);
    EXPECT_EQ(finished.value(), 1);
    releaser.join();

    looper.WaitTask(id);  // long gone: returns at once
    looper.WaitTask(999999);
  }
}

TEST(ThreadLooperTest, WaitIdleWaitsForDelayedTasksAndRunsThemFromATask) {
  ThreadLooper looper;
  RunOrder order;
  looper.PostDelayed(order.Record("d200"), 200);
  looper.PostLast(order.Record("last"));
  looper.WaitIdle();
  EXPECT_EQ(order.names(), (std::vector<std::string>{"d200", "last"}));
  looper.WaitIdle();  // nothing queued: returns at once

  // The wait from outside queues its own last task, which the task's wait
  // inside runs; the outside wait must still last until that task has ended.
  std::vector<std::string> seen_inside;
  SleepWatch outside;
  looper.PostDelayed(
      [&] {
        looper.PostDelayed(order.Record("inner_d100"), 100);
        looper.PostLast(order.Record("inner_last"));
        looper.WaitIdle();
        if (!Eventually([&] { return outside.Asleep(); })) ADD_FAILURE() << "no wait outside";
        seen_inside = order.names();
      },
      0);
  looper.PostDelayed(order.Record("outer_d50"), 50);
  looper.WaitIdle();
  EXPECT_EQ(seen_inside,
            (std::vector<std::string>{"d200", "last", "outer_d50", "inner_d100", "inner_last"}));
}

TEST(ThreadLooperTest, CancelDropsAWaitingTaskAndLeavesTheRunningOne) {
  ThreadLooper looper;
  RunOrder order;
  Gate gate;
  SyncCounter started;
  uint64_t running = looper.PostDelayed(
      [&] {
        started.Increment();
        gate.Wait();
        order.Record("running")();
      },
      0);
  uint64_t waiting = looper.PostDelayed(order.Record("waiting"), 0);
  uint64_t kept = looper.PostDelayed(order.Record("kept"), 0);
  ASSERT_TRUE(started.WaitAtLeast(1));

  looper.Cancel(running);
  looper.Cancel(waiting);
  looper.Cancel(999999);
  looper.WaitTask(waiting);  // cancelled: nothing to wait for
  gate.Open();
  looper.WaitTask(kept);
  EXPECT_EQ(order.names(), (std::vector<std::string>{"running", "kept"}));
}

TEST(ThreadLooperTest, TimedTasksRunNoEarlierThanTheirDelay) {
  ThreadLooper looper;
  const uint32_t delays_ms[] = {600, 50};
  int64_t waited_us[2] = {0, 0};
  const auto posted = std::chrono::steady_clock::now();
  for (int i = 0; i < 2; ++i) {
    looper.PostDelayed(
        [&, i] {
          waited_us[i] = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now() - posted)
                             .count();
        },
        delays_ms[i]);
  }
  looper.WaitIdle();
  for (int i = 0; i < 2; ++i) {
    // Due times are whole milliseconds of the clock: up to one may be lost.
    EXPECT_GE(waited_us[i], (delays_ms[i] - 1) * 1000) << delays_ms[i] << " ms";
  }
}

// A waiter on a task that is cancelled while it waits: nothing else runs on
// the looper meanwhile, so only the cancel can wake it.
TEST(ThreadLooperTest, CancelWakesAWaiterOnTheCancelledTask) {
  Gate hold_looper;
  SyncCounter started;
  ThreadLooper looper;  // ends first, while what its task uses still stands
  looper.PostDelayed(
      [&] {
        started.Increment();
        hold_looper.Wait();
      },
      0);
  uint64_t waiting = looper.PostDelayed([] {}, 0);
  ASSERT_TRUE(started.WaitAtLeast(1));
  std::atomic<int> waiter_id{0};
  Gate returned;
  std::thread waiter([&] {
    waiter_id = KernelThreadId();
    looper.WaitTask(waiting);
    returned.Open();
  });
  ASSERT_TRUE(Eventually([&] { return waiter_id.load() != 0; }));
  SleepWatch waiter_sleep(waiter.native_handle(), waiter_id.load());
  EXPECT_TRUE(Eventually([&] { return waiter_sleep.Asleep(); }));
  looper.Cancel(waiting);
  const bool woke = returned.Wait(3000);
  hold_looper.Open();  // a task that ends wakes the waiter in any case
  waiter.join();
  EXPECT_TRUE(woke) << "the waiter slept on after the cancel";
}

TEST(ThreadLooperTest, PostsFromManyThreadsAllRunWithUniqueIds) {
  ThreadLooper looper;
  SyncCounter ran;
  constexpr int kThreads = 4;
  constexpr int kPosts = 200;
  std::vector<std::vector<uint64_t>> ids(kThreads);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        ids[t].push_back(i % 2 == 0 ? looper.PostDelayed([&] { ran.Increment(); }, i % 3)
                                    : looper.PostLast([&] { ran.Increment(); }));
      }
    });
  }
  for (std::thread& poster : posters) poster.join();
  looper.WaitIdle();
  EXPECT_EQ(ran.value(), kThreads * kPosts);
  std::set<uint64_t> unique;
  for (const auto& list : ids) unique.insert(list.begin(), list.end());
  EXPECT_EQ(unique.size(), static_cast<size_t>(kThreads * kPosts));
  EXPECT_EQ(unique.count(0), 0u);
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
