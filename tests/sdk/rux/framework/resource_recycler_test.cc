#include "sdk/rux/framework/resource_recycler.h"

#include <gtest/gtest.h>

#include <algorithm>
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
using testing::RecordTexts;
using testing::SleepWatch;
using testing::StderrCapture;
using testing::SyncCounter;

// Makes and destroys ints, counting both.
class Widgets {
 public:
  CreateFunction Create() {
    return [this] {
      made.Increment();
      return static_cast<void*>(new int(0));
    };
  }
  DestroyFunction Destroy() {
    return [this](void* widget) {
      delete static_cast<int*>(widget);
      destroyed.Increment();
    };
  }

  SyncCounter made;
  SyncCounter destroyed;
};

TEST(ClassAllocatorTest, KeepsAndDestroysReturnedObjectsByItsLimit) {
  struct Case {
    int max;
    bool wait;
    int in_use;
    std::vector<bool> destroyed_on_free;  // in the order they were handed out
  };
  const Case cases[] = {
      {-1, false, 3, {false, false, false}},
      {1, false, 2, {true, false}},
      {1, true, 1, {false}},
      {2, true, 2, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("max " + std::to_string(c.max) + (c.wait ? " waiting" : ""));
    Widgets widgets;
    ClassAllocator allocator(widgets.Create(), widgets.Destroy(), "Widget", c.max, c.wait);
    std::vector<void*> handed_out;
    for (int i = 0; i < c.in_use; ++i) handed_out.push_back(allocator.Alloc());
    EXPECT_EQ(std::set<void*>(handed_out.begin(), handed_out.end()).size(),
              static_cast<size_t>(c.in_use));

    std::vector<bool> destroyed;
    for (void* widget : handed_out) destroyed.push_back(allocator.Free(widget));
    EXPECT_EQ(destroyed, c.destroyed_on_free);
    int idle = widgets.made.value() - widgets.destroyed.value();
    EXPECT_EQ(allocator.FreeCount(), static_cast<size_t>(idle));

    // Idle objects are handed out again before any new one is made.
    void* again = allocator.Alloc();
    EXPECT_EQ(std::count(handed_out.begin(), handed_out.end(), again), 1);
    EXPECT_EQ(widgets.made.value(), c.in_use);
    EXPECT_FALSE(allocator.Free(again));
    int stranger = 0;
    EXPECT_FALSE(allocator.Free(&stranger));

    allocator.Clear();
    EXPECT_EQ(widgets.destroyed.value(), widgets.made.value());
    EXPECT_EQ(allocator.CreatedCount(), 0u);
  }
}

TEST(ClassAllocatorTest, WaitingAllocBlocksUntilAnObjectComesBack) {
  Widgets widgets;
  ClassAllocator allocator(widgets.Create(), widgets.Destroy(), "Widget", 2, true);
  void* first = allocator.Alloc();
  void* second = allocator.Alloc();

  StderrCapture capture;
  void* third = nullptr;
  SleepWatch* watch = nullptr;
  SyncCounter watching;
  std::thread requester([&] {
    SleepWatch self;
    watch = &self;
    watching.Increment();
    third = allocator.Alloc();
    watching.WaitAtLeast(2);  // keeps `self` alive until the test is done with it
  });
  ASSERT_TRUE(watching.WaitAtLeast(1));
  ASSERT_TRUE(Eventually([&] { return watch->Asleep(); }));
  EXPECT_EQ(third, nullptr);
  EXPECT_FALSE(allocator.Free(first));
  watching.Increment();
  requester.join();

  EXPECT_EQ(third, first);
  EXPECT_EQ(widgets.made.value(), 2);
  std::vector<std::string> records = RecordTexts(capture.Lines());
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front(), "[ResourceAllocator] Wait resource available Widget");
  allocator.Free(second);
  allocator.Free(third);
  allocator.Clear();
}

TEST(ClassAllocatorTest, ManyThreadsNeverHoldMoreThanTheMaximum) {
  StderrCapture quiet;  // thousands of statistics records
  constexpr int kMax = 3;
  Widgets widgets;
  CreateFunction slow_create = [&] {
    std::this_thread::yield();  // widens the window between check and count
    return widgets.Create()();
  };
  ClassAllocator allocator(slow_create, widgets.Destroy(), "Widget", kMax, true);
  SyncCounter in_use;
  std::vector<std::thread> users;
  for (int t = 0; t < 8; ++t) {
    users.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        void* widget = allocator.Alloc();
        in_use.Increment();
        std::this_thread::yield();
        in_use.Decrement();
        allocator.Free(widget);
      }
    });
  }
  for (std::thread& user : users) user.join();
  EXPECT_LE(in_use.highest(), kMax);
  EXPECT_LE(widgets.made.value(), kMax);
  allocator.Clear();
  EXPECT_EQ(widgets.destroyed.value(), widgets.made.value());
}

TEST(ClassAllocatorTest, FailedCreationGivesItsSlotBack) {
  Widgets widgets;
  bool fail = true;
  ClassAllocator allocator([&]() -> void* { return fail ? nullptr : widgets.Create()(); },
                           widgets.Destroy(), "Widget", 1, true);
  EXPECT_EQ(allocator.Alloc(), nullptr);
  fail = false;
  void* widget = allocator.Alloc();  // would wait for ever on a lost slot
  EXPECT_NE(widget, nullptr);
  allocator.Free(widget);
  allocator.Clear();
}

TEST(ClassAllocatorTest, WritesOneStatisticsRecordPerOperation) {
  Widgets widgets;
  ClassAllocator allocator(widgets.Create(), widgets.Destroy(), "Widget", 1, false);
  StderrCapture capture;
  void* first = allocator.Alloc();
  void* second = allocator.Alloc();
  allocator.Free(first);
  allocator.Free(second);
  allocator.Clear();
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (std::vector<std::string>{
                "[ResourceAllocator] alloc free:0 alloc_count:1 type:Widget",
                "[ResourceAllocator] alloc free:0 alloc_count:2 type:Widget",
                "[ResourceAllocator] deallocate free:0 alloc_count:1 type:Widget",
                "[ResourceAllocator] return free:1 alloc_count:1 type:Widget",
                "[ResourceAllocator] cleared free:0 alloc_count:0 type:Widget",
            }));
}

TEST(ResourceRecyclerTest, PoolsByTypeAndIgnoresUnknownAddresses) {
  Widgets widgets, ignored;
  int stranger = 0;
  {
    ResourceRecycler recycler;
    EXPECT_EQ(recycler.GetAllocator("Widget"), nullptr);
    void* widget = recycler.Acquire("Widget", widgets.Create(), widgets.Destroy());
    recycler.Return(widget);
    // The functions of the first call serve the type from then on.
    EXPECT_EQ(recycler.Acquire("Widget", ignored.Create(), ignored.Destroy()), widget);
    void* gadget = recycler.Acquire("Gadget", widgets.Create(), widgets.Destroy());
    EXPECT_NE(gadget, widget);
    recycler.Return(&stranger);
    recycler.Return(gadget);
    ASSERT_NE(recycler.GetAllocator("Widget"), nullptr);
    EXPECT_EQ(recycler.GetAllocator("Widget")->CreatedCount(), 1u);
    EXPECT_EQ(recycler.GetAllocator("Gadget")->FreeCount(), 1u);
    recycler.Return(widget);
  }
  EXPECT_EQ(widgets.made.value(), 2);
  EXPECT_EQ(widgets.destroyed.value(), 2);
  EXPECT_EQ(ignored.made.value(), 0);
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
