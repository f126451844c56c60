/*
 * Checks the two clock functions against std::chrono's system clock.
 */
#include "common/tarvel/base/time_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace tarvel {
namespace {

int64_t SystemClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(TimeUtilTest, MillisecondsSince1970InSixtyFourBits) {
  int64_t before = SystemClockMs();
  int64_t now = GetTimeInMs();
  int64_t after = SystemClockMs();
  // 2^40 is about 1.1e12, more than 32 bits can hold, so a truncated result fails.
  EXPECT_GT(now, int64_t{1} << 40);
  // Readings taken before and after bracket the value, so no tolerance is needed.
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST(TimeUtilTest, TimeOfDayFillsSecondsAndMicroseconds) {
  int64_t before = SystemClockMs() / 1000;
  struct timeval now = {};
  EXPECT_EQ(GetTimeOfDay(&now, nullptr), 0);
  EXPECT_GE(now.tv_sec, before);
  EXPECT_GE(now.tv_usec, 0);
  EXPECT_LT(now.tv_usec, 1000000);
}

}  // namespace
}  // namespace tarvel
