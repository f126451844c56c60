/*
 * Checks the conversions of a Duration, held in microseconds, to larger units.
 */
#include "common/tarvel/base/duration.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

TEST(DurationTest, ConversionsTruncateTowardZero) {
  Duration d(90061001001LL);  // 1 day, 1 hour, 1 minute, 1.001001 seconds
  EXPECT_EQ(d.InDays(), 1);
  // Each conversion gives the whole span, not the part left over from larger units: 24 + 1 hours,
  // then 25 * 60 + 1 minutes.
  EXPECT_EQ(d.InHours(), 25);
  EXPECT_EQ(d.InMinutes(), 1501);
  EXPECT_EQ(d.InSeconds(), 90061);
  EXPECT_DOUBLE_EQ(d.InSecondsF(), 90061.001001);
  EXPECT_EQ(d.InMilliseconds(), 90061001);
  EXPECT_DOUBLE_EQ(d.InMillisecondsF(), 90061001.001);
  // The last microsecond beyond 90061001 ms adds a full millisecond.
  EXPECT_EQ(d.InMillisecondsRoundedUp(), 90061002);
  EXPECT_EQ(d.InMicroseconds(), 90061001001LL);

  Duration negative(-1500);
  // -1.5 ms becomes -1, where rounding down would give -2.
  EXPECT_EQ(negative.InMilliseconds(), -1);
  EXPECT_EQ(negative.InMillisecondsRoundedUp(), 0);
  EXPECT_DOUBLE_EQ(negative.InMillisecondsF(), -1.5);
}

TEST(DurationTest, DefaultIsZero) {
  Duration zero;
  EXPECT_EQ(zero.InMicroseconds(), 0);
  EXPECT_EQ(zero.InMillisecondsRoundedUp(), 0);
  EXPECT_EQ(Duration(1).InMillisecondsRoundedUp(), 1);
  // An exact millisecond is not raised to 2.
  EXPECT_EQ(Duration(1000).InMillisecondsRoundedUp(), 1);
}

}  // namespace
}  // namespace tarvel
