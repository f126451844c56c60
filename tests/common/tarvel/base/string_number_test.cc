/*
 * Pins the conversions between numbers and text at the ends of their ranges and on text that is
 * not wholly a number.
 */
#include "common/tarvel/base/string_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tarvel {
namespace {

TEST(StringNumberTest, NumbersToText) {
  // The literal 2147483648 does not fit an int, so the smallest int is written as a difference.
  EXPECT_EQ(IntToString(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(UintToString(4294967295u), "4294967295");
  EXPECT_EQ(Int64ToString(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(Uint64ToString(UINT64_MAX), "18446744073709551615");
}

TEST(StringNumberTest, TextToNumbersAsTheCLibraryDoes) {
  // Leading blanks are skipped and reading stops at the first character that does not fit: 42abc
  // gives 42, and 0x10 gives 0 in base ten.
  EXPECT_EQ(StringToInt(" 42abc"), 42);
  EXPECT_EQ(StringToInt("abc"), 0);
  EXPECT_EQ(StringToLong("-9000000000"), -9000000000L);
  EXPECT_EQ(StringToUint64("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(StringToUint64("0x10"), 0u);
  EXPECT_DOUBLE_EQ(StringToDouble("2.5e3"), 2500.0);
  EXPECT_FLOAT_EQ(StringToFloat("0.25"), 0.25f);
  EXPECT_EQ(StringToFloat(""), 0.0f);
}

// A number beyond the float range overflows as strtof does, to infinity
// (narrowing the double would be undefined).
TEST(StringNumberTest, FloatOverflowGivesInfinity) {
  EXPECT_EQ(StringToFloat("1e300"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(StringToFloat("-1e300"), -std::numeric_limits<float>::infinity());
  // Too small for a float, so it becomes 0.
  EXPECT_EQ(StringToFloat("1e-300"), 0.0f);
  EXPECT_FLOAT_EQ(StringToFloat("3.4e38"), 3.4e38f);
}

}  // namespace
}  // namespace tarvel
