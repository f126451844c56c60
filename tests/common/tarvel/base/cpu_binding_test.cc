/*
 * Checks that enabling CPU binding sets the global flag and core list, and how that list is split
 * into numbers.
 */
#include "common/tarvel/base/cpu_binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvel {
namespace {

TEST(CpuBindingTest, EnableRecordsTheCoresAndSharedCoresSplitsThem) {
  struct Case {
    const char* cores;
    std::vector<int> expected;
  };
  // Empty fields are dropped, duplicates stay and a field that is no number gives 0.
  const Case cases[] = {{"", {}}, {"1,,3", {1, 3}}, {"2,x", {2, 0}}, {",4,4,", {4, 4}}, {"7", {7}}};
  for (const Case& c : cases) {
    EnableCpuBinding(c.cores);
    EXPECT_TRUE(flag_bind_cpu);
    EXPECT_EQ(flag_shared_cores, c.cores);
    EXPECT_EQ(GetSharedCores(), c.expected) << '"' << c.cores << '"';
  }
  EXPECT_TRUE(SetCpuAffinity(pthread_self(), {0, 1}));
  EXPECT_EQ(GetCoreCount(), 4);
  // Both are globals and would otherwise carry over into later tests.
  flag_bind_cpu = false;
  flag_shared_cores.clear();
}

}  // namespace
}  // namespace tarvel
