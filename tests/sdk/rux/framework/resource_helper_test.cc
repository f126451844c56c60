/*
 * Checks that tasks posted through a helper run on ThreadLooper objects which the SDK object's
 * recycler pools and gets back after use. Posts in turn reuse one looper, overlapping posts need
 * two, and destroying the SDK object waits for loopers in use while refusing to hand out more.
 * Gates and counters hold the tasks at known points, and allocator counts or log records tell a
 * test when it may go on.
 */
#include "sdk/rux/framework/resource_helper.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <string>
#include <vector>

#include "sdk/rux/framework/resource_recycler.h"
#include "sdk/rux/framework/speech_rux_impl.h"
#include "tests/support/hang_watchdog.h"
#include "tests/support/log_capture.h"
#include "tests/support/returns_within.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace rux {
namespace {

using testing::BlockingTasks;
using testing::CaptureShows;
using testing::DestroyWhileOpening;
using testing::DetachedRun;
using testing::Eventually;
using testing::Gate;
using testing::RecordTexts;
using testing::StderrCapture;
using testing::SyncCounter;

// Written when destroying the SDK object waits for a looper still in use.
const char kClearWaitsForTheLooper[] =
    "[ResourceAllocator] Clear wait resources[type:ThreadLooper] to be returned!";

// The allocator's records among all others.
std::vector<std::string> AllocatorRecords(const std::vector<std::string>& lines) {
  std::vector<std::string> records;
  for (const std::string& record : RecordTexts(lines)) {
    // With position 0, rfind can match only at the very start, so this is a prefix test.
    if (record.rfind("[ResourceAllocator] ", 0) == 0) records.push_back(record);
  }
  return records;
}

class ResourceHelperTest : public ::testing::Test {
 protected:
  // The recycler has no allocator for a type until one of its objects is first acquired, so call
  // this only after a Post.
  ClassAllocator* Loopers() { return rux_->GetRecycler()->GetAllocator("ThreadLooper"); }

  // Declared before `helper_`, whose initializer takes its raw pointer. Swapping the two would
  // pass on a pointer that is not yet initialized.
  std::unique_ptr<SpeechRuxImpl> rux_{new SpeechRuxImpl};
  ResourceHelper helper_{rux_.get()};
};

TEST_F(ResourceHelperTest, PostsInTurnShareOneLooper) {
  std::vector<pthread_t> threads(2);
  SyncCounter ran;
  for (int post = 0; post < 2; ++post) {
    helper_.Post([&, post] {
      threads[post] = pthread_self();
      ran.Increment();
    });
    ASSERT_TRUE(ran.WaitAtLeast(post + 1));
    // The counter rises inside the task, while the looper is still in use. Without this second
    // wait the next post could find the pool empty and make another looper.
    ASSERT_TRUE(Eventually([&] { return Loopers()->FreeCount() == 1; }));
  }
  EXPECT_TRUE(pthread_equal(threads[0], threads[1]));
  EXPECT_EQ(Loopers()->CreatedCount(), 1u);
}

TEST_F(ResourceHelperTest, OverlappingPostsMakeTwoLoopersThatBothComeBack) {
  BlockingTasks tasks;
  StderrCapture capture;
  helper_.Post(tasks.Make());
  helper_.Post(tasks.Make());
  // Both tasks must be running before the gate opens. Opened earlier, the first could finish and
  // its looper serve the second post, leaving one looper instead of two.
  ASSERT_TRUE(tasks.started.WaitAtLeast(2));
  tasks.gate.Open();
  ASSERT_TRUE(Eventually([&] { return Loopers()->FreeCount() == 2; }));
  std::vector<std::string> records = AllocatorRecords(capture.Lines());
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back(), "[ResourceAllocator] return free:2 alloc_count:2 type:ThreadLooper");
  EXPECT_EQ(Loopers()->CreatedCount(), 2u);
}

TEST_F(ResourceHelperTest, DestroyingTheSdkObjectWaitsForARunningTask) {
  BlockingTasks tasks;
  helper_.Post(tasks.Make());
  ASSERT_TRUE(tasks.started.WaitAtLeast(1));

  StderrCapture capture;
  EXPECT_EQ(DestroyWhileOpening(&rux_, &tasks.gate, &tasks.finished,
                                [&] { return CaptureShows(&capture, kClearWaitsForTheLooper); }),
            1);
  std::vector<std::string> records = AllocatorRecords(capture.Lines());
  ASSERT_FALSE(records.empty());
  // Zero free and zero allocated: the looper was destroyed, not just returned.
  EXPECT_EQ(records.back(), "[ResourceAllocator] cleared free:0 alloc_count:0 type:ThreadLooper");
}

TEST(ResourceHelperDestructionTest, ATaskThatPostsWhileTheSdkObjectIsDestroyedIsRefused) {
  // Shared, and the SDK object left to the destroying thread, so that a
  // deadlock fails the test instead of hanging it.
  SpeechRuxImpl* rux = new SpeechRuxImpl;
  auto helper = std::make_shared<ResourceHelper>(rux);
  auto gate = std::make_shared<Gate>();
  auto started = std::make_shared<SyncCounter>();
  auto second_ran = std::make_shared<SyncCounter>();
  // Captures shared pointers by value, so the task still has live objects if the test fails and
  // returns first.
  helper->Post([helper, gate, started, second_ran] {
    started->Increment();
    gate->Wait();
    // This post has to return without a looper. If it waited for the clearing to end, the task
    // would never give back the looper that the clearing waits for.
    helper->Post([second_ran] { second_ran->Increment(); });
  });
  ASSERT_TRUE(started->WaitAtLeast(1));

  StderrCapture capture;
  DetachedRun destroyer([rux] { delete rux; });
  // Destruction waits for the looper; the task posts only then.
  ASSERT_TRUE(CaptureShows(&capture, kClearWaitsForTheLooper));
  gate->Open();
  ASSERT_TRUE(destroyer.Finished()) << "the task's post and the destruction wait for each other";
  EXPECT_TRUE(
      CaptureShows(&capture, "[ResourceRecycler] Acquire refused while clearing: ThreadLooper"));
  EXPECT_EQ(second_ran->value(), 0);
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
