/*
 * Checks how idle services are kept by type: at most two for each, handed out by lowest address,
 * destroyed when the pool is cleared. Ownership moves with the calls: a successful Put gives the
 * instance to the pool, while a refused Put or a successful Take leaves it with the caller, who
 * has to delete it.
 */
#include "sdk/rux/framework/service_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/sdk/rux/framework/fake_service.h"
#include "tests/support/log_capture.h"

namespace tarvel {
namespace rux {
namespace {

using testing::Destroying;
using testing::FakeService;
using testing::RecordTexts;
using testing::StderrCapture;

// The type is set before Put, since the pool files an instance under it.
FakeService* NewIdle(const std::string& type, std::vector<std::string>* events) {
  FakeService* service = new FakeService(events);
  service->SetType(type);
  return service;
}

TEST(ServicePoolTest, HoldsAtMostTwoIdleInstancesPerType) {
  std::vector<std::string> events;
  ServicePool pool;
  FakeService* a1 = NewIdle("A", &events);
  FakeService* a2 = NewIdle("A", &events);
  FakeService* a3 = NewIdle("A", &events);
  FakeService* b1 = NewIdle("B", &events);

  StderrCapture capture;
  EXPECT_TRUE(pool.Put(a1));
  EXPECT_TRUE(pool.Put(a2));
  EXPECT_FALSE(pool.Put(a3));
  // Type A is full at this point, so accepting B shows that the limit counts each type separately.
  EXPECT_TRUE(pool.Put(b1));
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>{"Service pool for A reached upper limit"});
  // A refused instance stays with the caller.
  EXPECT_TRUE(events.empty());
  delete a3;

  std::vector<FakeService*> a_sorted = {a1, a2};
  // Clear is expected to destroy by type and then by address, and the order of allocation says
  // nothing about addresses.
  std::sort(a_sorted.begin(), a_sorted.end());
  StderrCapture clearing;
  pool.Clear();
  EXPECT_EQ(RecordTexts(clearing.Lines()),
            (std::vector<std::string>{Destroying(a_sorted[0], "A"), Destroying(a_sorted[1], "A"),
                                      Destroying(b1, "B")}));
  ServiceBase* taken = nullptr;
  EXPECT_FALSE(pool.Take("A", &taken));
  EXPECT_FALSE(pool.Take("B", &taken));
}

TEST(ServicePoolTest, TakeHandsOutTheLowestAddressFirst) {
  ServicePool pool;
  std::vector<FakeService*> services = {NewIdle("A", nullptr), NewIdle("A", nullptr)};
  std::sort(services.begin(), services.end());
  // The higher address goes in first, so handing out in order of arrival would fail the test.
  pool.Put(services[1]);
  pool.Put(services[0]);

  ServiceBase* taken = nullptr;
  EXPECT_FALSE(pool.Take("B", &taken));
  // A failed Take leaves the output pointer unchanged.
  EXPECT_EQ(taken, nullptr);
  ASSERT_TRUE(pool.Take("A", &taken));
  EXPECT_EQ(taken, services[0]);
  ASSERT_TRUE(pool.Take("A", &taken));
  EXPECT_EQ(taken, services[1]);
  EXPECT_FALSE(pool.Take("A", &taken));
  // Both instances were taken out again and belong to the test.
  for (FakeService* service : services) delete service;
}

TEST(ServicePoolTest, NullInstanceIsRefused) {
  ServicePool pool;
  StderrCapture capture;
  EXPECT_FALSE(pool.Put(nullptr));
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>{"Invalid service instance (being NULL)"});
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
