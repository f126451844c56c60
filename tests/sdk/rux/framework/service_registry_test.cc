/*
 * Follows services through the registry that creates, lists, reuses and disposes of them.
 * GetService takes an idle instance from the pool or calls the creator, initialises it and makes
 * it active with one use; ReleaseService gives up a use and, at zero, de-initialises the instance
 * and pools it, or deletes it when its type already has two idle ones. The fixture replaces the
 * creator with one that builds fakes, whose events are compared together with the log records to
 * fix the order of the steps. Further tests let threads, a second release or a clean-up meet a
 * release in progress.
 */
#include "sdk/rux/framework/service_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sdk/rux/framework/service_base.h"
#include "sdk/rux/framework/service_creator_for_testing.h"
#include "tests/sdk/rux/framework/fake_service.h"
#include "tests/support/hang_watchdog.h"
#include "tests/support/log_capture.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace rux {
namespace {

using testing::Address;
using testing::Destroying;
using testing::FakeService;
using testing::RecordTexts;
using testing::StderrCapture;

const char kFake[] = "TEST_RUX_FAKE_SERVICE";
const char kOther[] = "TEST_RUX_OTHER_SERVICE";
// The fixture's creator builds this type so that its initialisation fails.
const char kFailing[] = "TEST_RUX_FAILING_SERVICE";

// This record appears whenever one of the test types is initialised, because no rules exist for
// them; the service is handed out all the same.
std::string NoRules(const std::string& type) {
  return "No intents available for service '" + type + "'";
}
std::string Releasing(const ServiceBase* service, const std::string& type) {
  return "Releasing service " + Address(service) + " (of type " + type + ")";
}
std::string FromPool(const std::string& type) {
  return "Obtained service (" + type + ") from pool";
}
std::string LimitReached(const std::string& type) {
  return "Service pool for " + type + " reached upper limit";
}
const char kStored[] = "Service is stored in pool";

class ServiceRegistryTest : public ::testing::Test {
 protected:
  ServiceRegistryTest() {
    SetServiceCreatorForTesting([this](const std::string& type) -> ServiceBase* {
      // Returning null for other names leads the registry down its unsupported-type path.
      if (type != kFake && type != kOther && type != kFailing) return nullptr;
      // The pointer is kept here because a service that fails to initialise is not returned to the
      // test.
      last_created_ = new FakeService(&events_, type != kFailing);
      return last_created_;
    });
  }
  ~ServiceRegistryTest() override {
    StderrCapture quiet;
    registry_.Cleanup();
    // The installed creator captures this fixture, so it has to be removed before the fixture is
    // gone.
    SetServiceCreatorForTesting(nullptr);
  }

  FakeService* Get(const std::string& type) {
    // The downcast holds because the creators installed in these tests build nothing but
    // FakeService objects.
    return static_cast<FakeService*>(registry_.GetService(type));
  }
  // Gets an instance with the log quiet, then forgets what it wrote.
  FakeService* GetQuietly(const std::string& type) {
    StderrCapture capture;
    FakeService* service = Get(type);
    events_.clear();
    return service;
  }

  // The address of owner_target_ is taken before that member is initialised, which is allowed
  // since its value is not read. The pointer serves as an identity to compare.
  SpeechRuxImpl* const owner_ = reinterpret_cast<SpeechRuxImpl*>(&owner_target_);
  int owner_target_ = 0;
  std::vector<std::string> events_;
  FakeService* last_created_ = nullptr;
  // Declared last so that it is destroyed first, while the event list its services write to still
  // exists.
  ServiceRegistry registry_{owner_, nullptr};
};

TEST_F(ServiceRegistryTest, ServicesAreGotAndReleasedFromSeveralThreadsAtOnce) {
  // The fixture's creator writes last_created_ and the shared event list without a lock, so the
  // threads get one that keeps no shared state.
  SetServiceCreatorForTesting([](const std::string& type) -> ServiceBase* {
    return type == kFake || type == kOther ? new FakeService : nullptr;
  });
  StderrCapture quiet;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Threads 0 and 2 use one type and 1 and 3 the other, so two threads compete for each type's
      // pool.
      const char* type = t % 2 == 0 ? kFake : kOther;
      for (int round = 0; round < 50; ++round) {
        ServiceBase* first = registry_.GetService(type);
        // Both are held at once and must differ. Two threads can hold four instances of a type,
        // more than the pool keeps, so releases may end in pooling as well as in deletion.
        ServiceBase* second = registry_.GetService(type);
        if (first == nullptr || second == nullptr || first == second) ++failures;
        if (first != nullptr && !registry_.ReleaseService(first)) ++failures;
        if (second != nullptr && !registry_.ReleaseService(second)) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(ServiceRegistryTest, NewServiceIsInitialisedAndActive) {
  StderrCapture capture;
  FakeService* service = Get(kFake);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(RecordTexts(capture.Lines()), std::vector<std::string>{NoRules(kFake)});
  EXPECT_EQ(events_, std::vector<std::string>{service->Event("init")});
  EXPECT_EQ(service->GetType(), kFake);
  EXPECT_EQ(service->GetOwner(), owner_);
  // The single use comes from GetService itself, and one ReleaseService gives it back.
  EXPECT_EQ(service->UseCount(), 1u);
  EXPECT_TRUE(registry_.IsActive(service));
  EXPECT_EQ(registry_.FindService(kFake), service);
  EXPECT_EQ(registry_.FindService(kOther), nullptr);
}

TEST_F(ServiceRegistryTest, UnsupportedTypeGivesNullAndTwoRecords) {
  for (const std::string type : {"TARVEL_RUX_NO_SUCH_SERVICE", ""}) {
    StderrCapture capture;
    EXPECT_EQ(registry_.GetService(type), nullptr);
    EXPECT_EQ(RecordTexts(capture.Lines()),
              (std::vector<std::string>{"Unsupported service type (" + type + ")",
                                        "Failed creating " + type + " types of service"}));
  }
  EXPECT_TRUE(events_.empty());
}

TEST_F(ServiceRegistryTest, FailingInitDeinitialisesAndDeletes) {
  StderrCapture capture;
  EXPECT_EQ(registry_.GetService(kFailing), nullptr);
  ASSERT_NE(last_created_, nullptr);
  // The instance is gone; only its address and id are left to compare.
  const std::string address = Address(last_created_);
  // Event can't be called on a deleted object, so the id is cut out of the recorded "init <id>"
  // text after its first space.
  const std::string id = events_.empty() ? "" : events_[0].substr(events_[0].find(' ') + 1);
  // An instance whose initialisation failed is still de-initialised before it is deleted.
  EXPECT_EQ(events_, (std::vector<std::string>{"init " + id, "deinit " + id, "delete " + id}));
  const std::string type = kFailing;
  EXPECT_EQ(
      RecordTexts(capture.Lines()),
      (std::vector<std::string>{"Failed initializing " + type + " type of service",
                                "Failed initializing " + type + " types of service",
                                "Destroying service " + address + " (of type " + type + ")"}));
}

TEST_F(ServiceRegistryTest, ReleasePoolsTwoAndDeletesTheThird) {
  FakeService* first = GetQuietly(kFake);
  FakeService* second = GetQuietly(kFake);
  FakeService* third = GetQuietly(kFake);
  // The expected texts are built now because the third instance no longer exists after its
  // release.
  const std::string third_deinit = third->Event("deinit");
  const std::string third_delete = third->Event("delete");

  StderrCapture capture;
  EXPECT_TRUE(registry_.ReleaseService(first));
  EXPECT_TRUE(registry_.ReleaseService(second));
  EXPECT_TRUE(registry_.ReleaseService(third));
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (std::vector<std::string>{Releasing(first, kFake), kStored, Releasing(second, kFake),
                                      kStored, Releasing(third, kFake), LimitReached(kFake),
                                      Destroying(third, kFake)}));
  EXPECT_EQ(events_, (std::vector<std::string>{first->Event("deinit"), second->Event("deinit"),
                                               third_deinit, third_delete}));
  EXPECT_FALSE(registry_.IsActive(first));
  // Reading the first instance is still valid here, as the pool keeps it alive.
  EXPECT_EQ(first->UseCount(), 0u);

  // Both idle instances come back, initialised again; a third is new.
  events_.clear();
  std::vector<FakeService*> pooled = {first, second};
  // The pool hands out the lowest address first, whatever the order of release.
  std::sort(pooled.begin(), pooled.end());
  StderrCapture again;
  FakeService* reused_low = Get(kFake);
  FakeService* reused_high = Get(kFake);
  FakeService* fresh = Get(kFake);
  EXPECT_EQ(reused_low, pooled[0]);
  EXPECT_EQ(reused_high, pooled[1]);
  // Two of the three calls log a reuse. The rules record follows each time, since a pooled
  // instance goes through initialisation again.
  EXPECT_EQ(RecordTexts(again.Lines()),
            (std::vector<std::string>{FromPool(kFake), NoRules(kFake), FromPool(kFake),
                                      NoRules(kFake), NoRules(kFake)}));
  EXPECT_EQ(events_, (std::vector<std::string>{pooled[0]->Event("init"), pooled[1]->Event("init"),
                                               fresh->Event("init")}));
  EXPECT_EQ(reused_low->UseCount(), 1u);
  EXPECT_TRUE(registry_.IsActive(fresh));
}

TEST_F(ServiceRegistryTest, EachTypeHasItsOwnPoolLimit) {
  // Two of each type fill both pools exactly. A limit shared between the types would store two
  // instead of four.
  std::vector<FakeService*> services = {GetQuietly(kFake), GetQuietly(kFake), GetQuietly(kOther),
                                        GetQuietly(kOther)};
  StderrCapture capture;
  for (FakeService* service : services) EXPECT_TRUE(registry_.ReleaseService(service));
  std::vector<std::string> records = RecordTexts(capture.Lines());
  EXPECT_EQ(std::count(records.begin(), records.end(), kStored), 4);
}

TEST_F(ServiceRegistryTest, PointersOutsideTheActiveListAreRefusedUntouched) {
  FakeService* service = GetQuietly(kFake);
  FakeService* busy = GetQuietly(kFake);
  FakeService* deleted = GetQuietly(kFake);
  // These two releases fill the pool, which forces the deletion of the third instance below.
  registry_.ReleaseService(busy);
  registry_.ReleaseService(service);
  {
    StderrCapture capture;
    registry_.ReleaseService(deleted);  // the pool is full: deleted
  }
  events_.clear();

  FakeService stranger(&events_);
  // It has the same owner but its own active list, so an instance obtained from it is unknown to
  // the fixture's registry.
  ServiceRegistry other_registry(owner_, nullptr);
  ServiceBase* foreign = nullptr;
  {
    StderrCapture capture;
    foreign = other_registry.GetService(kFake);
  }
  events_.clear();
  // In turn: an idle instance, a deleted one, one that no registry handed out, one active
  // elsewhere, and null. The deleted one means that the pointer may be compared with the list but
  // not dereferenced before it is found there.
  for (ServiceBase* pointer :
       {static_cast<ServiceBase*>(service), static_cast<ServiceBase*>(deleted),
        static_cast<ServiceBase*>(&stranger), foreign, static_cast<ServiceBase*>(nullptr)}) {
    StderrCapture capture;
    EXPECT_FALSE(registry_.ReleaseService(pointer));
    EXPECT_EQ(RecordTexts(capture.Lines()),
              std::vector<std::string>{"Service instance " + Address(pointer) + " not exists"});
  }
  EXPECT_TRUE(events_.empty());
  // The counts are read to show that a refused release does not take away a use.
  EXPECT_EQ(stranger.UseCount(), 0u);
  EXPECT_EQ(foreign->UseCount(), 1u);
  StderrCapture quiet;
  other_registry.Cleanup();
}

TEST_F(ServiceRegistryTest, ServiceInUseStaysActive) {
  FakeService* service = GetQuietly(kFake);
  // The count is now 2, so one release leaves 1: the call succeeds, but the instance is neither
  // de-initialised nor pooled.
  service->AddRef();
  StderrCapture capture;
  EXPECT_TRUE(registry_.ReleaseService(service));
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (std::vector<std::string>{Releasing(service, kFake), "Service is still being used"}));
  EXPECT_TRUE(registry_.IsActive(service));
  EXPECT_EQ(service->UseCount(), 1u);
  EXPECT_TRUE(events_.empty());
}

TEST_F(ServiceRegistryTest, AServiceThatRefusesTheCallingThreadStaysHeldAndUsable) {
  FakeService* service = GetQuietly(kFake);
  service->releasable = false;
  // The call goes through a Service pointer, the same form that the case named "the host's
  // release" uses further down.
  EXPECT_FALSE(registry_.ReleaseService(static_cast<Service*>(service)));
  EXPECT_TRUE(registry_.IsActive(service));
  EXPECT_EQ(service->UseCount(), 1u);
  EXPECT_TRUE(events_.empty());
  service->releasable = true;
  StderrCapture quiet;
  // The refusal left the count and the list as they were, so the same release succeeds once the
  // service allows it.
  EXPECT_TRUE(registry_.ReleaseService(static_cast<Service*>(service)));
  EXPECT_FALSE(registry_.IsActive(service));
}

TEST_F(ServiceRegistryTest, CleanupReleasesEverythingAndEmptiesThePool) {
  FakeService* idle = GetQuietly(kFake);
  FakeService* first = GetQuietly(kFake);
  FakeService* second = GetQuietly(kFake);
  {
    StderrCapture capture;
    registry_.ReleaseService(idle);
  }
  std::vector<FakeService*> pooled = {idle, first};
  std::sort(pooled.begin(), pooled.end());
  // Built before the clean-up, which deletes all three. The idle one takes one pool place and the
  // first the other, so the second is deleted at once and the two pooled ones go last, by address.
  const std::vector<std::string> expected_events = {
      first->Event("deinit"), second->Event("deinit"), second->Event("delete"),
      pooled[0]->Event("delete"), pooled[1]->Event("delete")};
  events_.clear();

  StderrCapture capture;
  registry_.Cleanup();
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (std::vector<std::string>{Releasing(first, kFake), kStored, Releasing(second, kFake),
                                      LimitReached(kFake), Destroying(second, kFake),
                                      Destroying(pooled[0], kFake), Destroying(pooled[1], kFake)}));
  EXPECT_EQ(events_, expected_events);
  EXPECT_EQ(registry_.FindService(kFake), nullptr);
}

// A service's release may wait for a thread of its own that asks the
// registry something, as a host callback may.
TEST_F(ServiceRegistryTest, CleanupLetsGoOfTheListWhileItReleasesAService) {
  // If the registry held its lock during Deinit, the join below would not return; the watchdog
  // guards against such a hang.
  testing::HangWatchdog watchdog;
  FakeService* service = GetQuietly(kFake);
  bool found = false;
  service->on_deinit = [&] {
    // A separate thread has to ask, because a lock that its holder may take again would let the
    // same thread through and hide the problem.
    std::thread asking([&] { found = registry_.FindService(kFake) != nullptr; });
    asking.join();
  };
  StderrCapture quiet;
  registry_.Cleanup();
  // The service is still found while its own release is inside Deinit.
  EXPECT_TRUE(found);
  EXPECT_FALSE(registry_.IsActive(service));
}

// One way for a second release to arrive while the first is held inside Deinit.
struct SecondReleaseCase {
  const char* name;
  std::function<void(ServiceRegistry*, FakeService*)> release;
};

// A release while another of the same instance is inside its Deinit, as the
// host's and the clean-up's may be: the instance is de-initialised and given
// back once.
TEST_F(ServiceRegistryTest, AnInstanceIsReleasedOnceWhenTwoReleasesMeet) {
  testing::HangWatchdog watchdog;
  const std::vector<SecondReleaseCase> cases = {
      {"the host's release",
       [](ServiceRegistry* registry, FakeService* service) {
         StderrCapture capture;
         // The second caller gets the same answer as for an unknown pointer, and gets it without
         // waiting for the first release.
         EXPECT_FALSE(registry->ReleaseService(static_cast<Service*>(service)));
         EXPECT_EQ(
             RecordTexts(capture.Lines()),
             std::vector<std::string>{"Service instance " + Address(service) + " not exists"});
       }},
      {"the clean-up",
       [](ServiceRegistry* registry, FakeService*) {
         StderrCapture quiet;
         // This has to return while the first release is still blocked, as the gate is opened
         // after it.
         registry->Cleanup();
       }},
  };
  for (const SecondReleaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService* service = GetQuietly(kFake);
    std::atomic<int> deinits{0};
    testing::SyncCounter inside;
    testing::Gate gate;
    service->on_deinit = [&] {
      if (++deinits > 1) return;  // a second one must not wait for the gate
      inside.Increment();
      gate.Wait();
    };
    bool first_released = false;
    // The first release needs its own thread, since its Deinit stops at the gate until the main
    // thread opens it.
    std::thread first([&] {
      StderrCapture quiet;
      first_released = registry_.ReleaseService(service);
    });
    // EXPECT lets the test carry on to open the gate and join. Returning early would destroy a
    // thread that is still joinable and end the process.
    EXPECT_TRUE(inside.WaitAtLeast(1));
    c.release(&registry_, service);
    // Checked with the first release still blocked, and again after the join, so a late second
    // Deinit is caught too.
    EXPECT_EQ(deinits.load(), 1);
    gate.Open();
    first.join();
    EXPECT_TRUE(first_released);
    EXPECT_EQ(deinits.load(), 1);
    EXPECT_FALSE(registry_.IsActive(service));
    // The instance outlives this round in the pool, while the hook refers to the round's local
    // counter and gate.
    service->on_deinit = nullptr;
  }
}

TEST_F(ServiceRegistryTest, CleanupTakesTwoPassesBeforeGivingUp) {
  FakeService* twice = GetQuietly(kFake);
  FakeService* thrice = GetQuietly(kOther);
  const std::string thrice_deleted = thrice->Event("delete");
  twice->AddRef();
  thrice->AddRef();
  // The uses are now 2 and 3. Each pass gives back one of each: after the first they are 1 and 2,
  // after the second 0 and 1, so just the first service is freed.
  thrice->AddRef();

  StderrCapture capture;
  registry_.Cleanup();
  std::vector<std::string> records = RecordTexts(capture.Lines());
  // The pooled instance is destroyed after the give-up record, so the pool is emptied even when a
  // service remains active.
  EXPECT_EQ(
      records,
      (std::vector<std::string>{
          Releasing(twice, kFake), "Service is still being used", Releasing(thrice, kOther),
          "Service is still being used", Releasing(twice, kFake), kStored,
          Releasing(thrice, kOther), "Service is still being used",
          "There is still service(s) after 2 rounds of cleaning up", Destroying(twice, kFake)}));
  EXPECT_TRUE(registry_.IsActive(thrice));
  EXPECT_FALSE(registry_.IsActive(twice));

  {
    StderrCapture quiet;
    // A further call gives back the last use, after which the instance is pooled and then deleted
    // with the pool.
    registry_.Cleanup();
  }
  EXPECT_FALSE(registry_.IsActive(thrice));
  EXPECT_EQ(events_.back(), thrice_deleted);
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
