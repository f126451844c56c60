#include "sdk/rux/framework/resource_recycler.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/returns_within.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace rux {
namespace {

using testing::CaptureShows;
using testing::DetachedRun;
using testing::Eventually;
using testing::RecordTexts;
using testing::ReturnsWithin;
using testing::StderrCapture;
using testing::SyncCounter;

// Makes and destroys ints, counting both. Its functions share it, so that
// an allocator that goes last, on whichever thread, still counts into a
// living object: make it with std::make_shared.
class Widgets : public std::enable_shared_from_this<Widgets> {
 public:
  CreateFunction Create() {
    return [self = shared_from_this()] {
      self->made.Increment();
      return static_cast<void*>(new int(0));
    };
  }
  DestroyFunction Destroy() {
    return [self = shared_from_this()](void* widget) {
      delete static_cast<int*>(widget);
      self->destroyed.Increment();
    };
  }

  SyncCounter made;
  SyncCounter destroyed;
};

// Whether the allocator of that type has written that its Clear() waits for
// objects to come back. It writes that holding its lock and keeps it until
// it waits, so an object returned after the record appeared reaches the
// waiting Clear().
bool ClearIsWaiting(StderrCapture* capture, const std::string& type) {
  return CaptureShows(
      capture, "[ResourceAllocator] Clear wait resources[type:" + type + "] to be returned!");
}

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
    auto widgets = std::make_shared<Widgets>();
    ClassAllocator allocator(widgets->Create(), widgets->Destroy(), "Widget", c.max, c.wait);
    std::vector<void*> handed_out;
    for (int i = 0; i < c.in_use; ++i) handed_out.push_back(allocator.Alloc());
    EXPECT_EQ(std::set<void*>(handed_out.begin(), handed_out.end()).size(),
              static_cast<size_t>(c.in_use));

    std::vector<bool> destroyed;
    for (void* widget : handed_out) destroyed.push_back(allocator.Free(widget));
    EXPECT_EQ(destroyed, c.destroyed_on_free);
    int idle = widgets->made.value() - widgets->destroyed.value();
    EXPECT_EQ(allocator.FreeCount(), static_cast<size_t>(idle));

    // Idle objects are handed out again before any new one is made.
    void* again = allocator.Alloc();
    EXPECT_EQ(std::count(handed_out.begin(), handed_out.end(), again), 1);
    EXPECT_EQ(widgets->made.value(), c.in_use);
    EXPECT_FALSE(allocator.Free(again));
    int stranger = 0;
    EXPECT_FALSE(allocator.Free(&stranger));

    allocator.Clear();
    EXPECT_EQ(widgets->destroyed.value(), widgets->made.value());
    EXPECT_EQ(allocator.CreatedCount(), 0u);
  }
}

// The tests below run every call that could block for good through a
// deadline, with the objects shared, so that a lost wake-up fails them within
// seconds.

TEST(ClassAllocatorTest, WaitingAllocBlocksUntilAnObjectComesBack) {
  auto widgets = std::make_shared<Widgets>();
  auto allocator =
      std::make_shared<ClassAllocator>(widgets->Create(), widgets->Destroy(), "Widget", 2, true);
  void* first = allocator->Alloc();
  void* second = allocator->Alloc();

  StderrCapture capture;
  auto third = std::make_shared<void*>(nullptr);
  DetachedRun requester([=] { *third = allocator->Alloc(); });
  // Written under the allocator's lock, which the requester keeps until it
  // waits.
  ASSERT_TRUE(CaptureShows(&capture, "[ResourceAllocator] Wait resource available Widget"));
  EXPECT_FALSE(allocator->Free(first));
  ASSERT_TRUE(requester.Finished()) << "the waiting Alloc() never woke";
  EXPECT_EQ(*third, first);
  EXPECT_EQ(widgets->made.value(), 2);
  allocator->Free(second);
  allocator->Free(*third);
  ASSERT_TRUE(ReturnsWithin([=] { allocator->Clear(); }));
}

TEST(ClassAllocatorTest, ManyThreadsNeverHoldMoreThanTheMaximum) {
  StderrCapture quiet;  // thousands of statistics records
  constexpr int kMax = 3;
  auto widgets = std::make_shared<Widgets>();
  CreateFunction slow_create = [widgets] {
    std::this_thread::yield();  // widens the window between check and count
    return widgets->Create()();
  };
  auto allocator =
      std::make_shared<ClassAllocator>(slow_create, widgets->Destroy(), "Widget", kMax, true);
  auto in_use = std::make_shared<SyncCounter>();
  std::vector<std::unique_ptr<DetachedRun>> users;
  for (int t = 0; t < 8; ++t) {
    users.push_back(std::make_unique<DetachedRun>([allocator, in_use] {
      for (int i = 0; i < 200; ++i) {
        void* widget = allocator->Alloc();
        in_use->Increment();
        std::this_thread::yield();
        in_use->Decrement();
        allocator->Free(widget);
      }
    }));
  }
  for (auto& user : users) ASSERT_TRUE(user->Finished()) << "a user waits for ever";
  EXPECT_LE(in_use->highest(), kMax);
  EXPECT_LE(widgets->made.value(), kMax);
  ASSERT_TRUE(ReturnsWithin([=] { allocator->Clear(); }));
  EXPECT_EQ(widgets->destroyed.value(), widgets->made.value());
}

TEST(ClassAllocatorTest, FailedCreationGivesItsSlotBack) {
  struct Case {
    const char* name;
    bool throws;
  };
  for (const Case& c :
       {Case{"a create that gives nothing", false}, Case{"a create that throws", true}}) {
    SCOPED_TRACE(c.name);
    auto widgets = std::make_shared<Widgets>();
    auto failing = std::make_shared<std::atomic<bool>>(true);
    const bool throws = c.throws;
    auto allocator = std::make_shared<ClassAllocator>(
        [=]() -> void* {
          if (!*failing) return widgets->Create()();
          if (throws) throw std::runtime_error("no widget");
          return nullptr;
        },
        widgets->Destroy(), "Widget", 1, true);
    if (c.throws) {
      EXPECT_THROW(allocator->Alloc(), std::runtime_error);
    } else {
      EXPECT_EQ(allocator->Alloc(), nullptr);
    }
    *failing = false;
    auto widget = std::make_shared<void*>(nullptr);
    ASSERT_TRUE(ReturnsWithin([=] { *widget = allocator->Alloc(); }))
        << "the failed creation kept the only slot";
    EXPECT_NE(*widget, nullptr);
    allocator->Free(*widget);
    ASSERT_TRUE(ReturnsWithin([=] { allocator->Clear(); }));
    EXPECT_EQ(widgets->destroyed.value(), 1);
  }
}

TEST(ClassAllocatorTest, ClearWaitsForAnObjectInUseAndEndsWhenItComesBack) {
  // Kept idle without a limit; destroyed at once with a maximum of 0.
  for (int max : {-1, 0}) {
    SCOPED_TRACE("max " + std::to_string(max));
    auto widgets = std::make_shared<Widgets>();
    auto allocator = std::make_shared<ClassAllocator>(widgets->Create(), widgets->Destroy(),
                                                      "Widget", max, false);
    void* widget = allocator->Alloc();
    StderrCapture capture;
    DetachedRun clear([=] { allocator->Clear(); });
    ASSERT_TRUE(ClearIsWaiting(&capture, "Widget"));
    EXPECT_EQ(allocator->Free(widget), max == 0);
    ASSERT_TRUE(clear.Finished()) << "Clear() never woke";
    EXPECT_EQ(widgets->destroyed.value(), 1);
    EXPECT_EQ(allocator->CreatedCount(), 0u);
  }
}

TEST(ClassAllocatorTest, WritesOneStatisticsRecordPerOperation) {
  auto widgets = std::make_shared<Widgets>();
  ClassAllocator allocator(widgets->Create(), widgets->Destroy(), "Widget", 1, false);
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
  auto widgets = std::make_shared<Widgets>();
  auto ignored = std::make_shared<Widgets>();
  int stranger = 0;
  {
    ResourceRecycler recycler;
    EXPECT_EQ(recycler.GetAllocator("Widget"), nullptr);
    void* widget = recycler.Acquire("Widget", widgets->Create(), widgets->Destroy());
    recycler.Return(widget);
    // The functions of the first call serve the type from then on.
    EXPECT_EQ(recycler.Acquire("Widget", ignored->Create(), ignored->Destroy()), widget);
    void* gadget = recycler.Acquire("Gadget", widgets->Create(), widgets->Destroy());
    EXPECT_NE(gadget, widget);
    recycler.Return(&stranger);
    recycler.Return(gadget);
    ASSERT_NE(recycler.GetAllocator("Widget"), nullptr);
    EXPECT_EQ(recycler.GetAllocator("Widget")->CreatedCount(), 1u);
    EXPECT_EQ(recycler.GetAllocator("Gadget")->FreeCount(), 1u);
    recycler.Return(widget);
  }
  EXPECT_EQ(widgets->made.value(), 2);
  EXPECT_EQ(widgets->destroyed.value(), 2);
  EXPECT_EQ(ignored->made.value(), 0);
}

TEST(ResourceRecyclerTest, AnAcquireWhileClearAllWaitsIsRefused) {
  auto widgets = std::make_shared<Widgets>();
  auto recycler = std::make_shared<ResourceRecycler>();
  void* widget = recycler->Acquire("Widget", widgets->Create(), widgets->Destroy());
  StderrCapture capture;
  DetachedRun clear_all([=] { recycler->ClearAll(); });
  ASSERT_TRUE(ClearIsWaiting(&capture, "Widget"));

  auto refused = std::make_shared<void*>(widget);
  ASSERT_TRUE(ReturnsWithin([=] {
    *refused = recycler->Acquire("Widget", widgets->Create(), widgets->Destroy());
  })) << "the Acquire waits for the ClearAll that waits for the widget";
  EXPECT_EQ(*refused, nullptr);
  ASSERT_TRUE(CaptureShows(&capture, "[ResourceRecycler] Acquire refused while clearing: Widget"));

  recycler->Return(widget);
  ASSERT_TRUE(clear_all.Finished());
  EXPECT_EQ(widgets->destroyed.value(), 1);
  // Once the clear is over, the pools serve again.
  void* again = recycler->Acquire("Widget", widgets->Create(), widgets->Destroy());
  EXPECT_NE(again, nullptr);
  recycler->Return(again);
}

TEST(ResourceRecyclerTest, ACreateThatThrowsLeavesNothingHeld) {
  auto widgets = std::make_shared<Widgets>();
  auto recycler = std::make_shared<ResourceRecycler>();
  EXPECT_THROW(
      recycler->Acquire(
          "Widget", []() -> void* { throw std::runtime_error("no widget"); }, widgets->Destroy()),
      std::runtime_error);
  // Neither the read lock nor the widget's slot may still be held: ClearAll
  // would wait for them for ever.
  ASSERT_TRUE(ReturnsWithin([=] { recycler->ClearAll(); }));
}

// Pins the calling thread to the CPU; an idle thread runs there only while no
// thread of normal priority wants it, and gives way at once when one wakes.
void RunOn(int cpu, bool idle) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
  if (idle) {
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
  }
}

int FirstAllowedCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof(set), &set);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
  return 0;
}

// What a return and the deletion of its allocator saw of each other.
struct ReturnRace {
  std::mutex mutex;
  std::condition_variable changed;
  bool return_finished = false;
  bool outran = false;  // the allocator went while the return was unfinished
};

// Lives in the allocator's destroy function, so it goes when ClearAll
// deletes the allocator, which it does holding the recycler's lock. A return
// still between its two holds of that lock cannot finish then: waiting for
// it times out exactly when ClearAll went ahead of it.
class AllocatorGoneProbe {
 public:
  explicit AllocatorGoneProbe(std::shared_ptr<ReturnRace> race) : race_(std::move(race)) {}
  ~AllocatorGoneProbe() {
    std::unique_lock<std::mutex> lock(race_->mutex);
    if (!race_->changed.wait_for(lock, std::chrono::seconds(3),
                                 [&] { return race_->return_finished; })) {
      race_->outran = true;
    }
  }

 private:
  std::shared_ptr<ReturnRace> race_;
};

TEST(ResourceRecyclerTest, ClearAllWaitsForAReturnStillInProgress) {
  // The returning thread is idle on the clearing thread's CPU: the wake-up
  // its return gives the waiting Clear() preempts it right there, between
  // its two holds of the recycler's lock, and ClearAll runs on while the
  // return has not finished.
  const int cpu = FirstAllowedCpu();
  auto race = std::make_shared<ReturnRace>();
  auto recycler = std::make_shared<ResourceRecycler>();
  auto probe = std::make_shared<AllocatorGoneProbe>(race);
  void* widget = recycler->Acquire(
      "Widget", [] { return static_cast<void*>(new int(0)); },
      [probe](void* object) { delete static_cast<int*>(object); });
  probe.reset();  // the allocator's destroy function holds the last one

  auto capture = std::make_shared<StderrCapture>();
  DetachedRun clear_all([=] {
    RunOn(cpu, false);
    recycler->ClearAll();
  });
  DetachedRun returner([=] {
    RunOn(cpu, true);
    if (!ClearIsWaiting(capture.get(), "Widget")) return;
    recycler->Return(widget);
    std::lock_guard<std::mutex> lock(race->mutex);
    race->return_finished = true;
    race->changed.notify_all();
  });
  ASSERT_TRUE(clear_all.Finished());
  ASSERT_TRUE(returner.Finished());
  capture->Stop();
  std::lock_guard<std::mutex> lock(race->mutex);
  EXPECT_TRUE(race->return_finished);
  EXPECT_FALSE(race->outran) << "ClearAll deleted the allocator before the return had finished";
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
