/*
 * Checks the readable form of a character and the shortest time a sleep may take.
 */
#include "common/tarvel/util/kaldi_utils.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kaldi {
namespace {

TEST(KaldiUtilsTest, CharToText) {
  struct Case {
    char c;
    const char* expected;
  } cases[] = {{'a', "'a'"},
               {' ', "' '"},
               {'\n', "[character 10]"},
               {'\0', "[character 0]"},
               {static_cast<char>(0xC3), "[character -61]"}};
  // Codes print as signed char values: 0xC3 is 195, and 195 - 256 gives -61.
  for (const Case& c : cases) EXPECT_EQ(CharToText(c.c), c.expected);
}

TEST(KaldiUtilsTest, SleepSecondsSleepsAtLeastThatLong) {
  // Only a lower bound: the clock can run on, never back.
  const auto start = std::chrono::steady_clock::now();
  SleepSeconds(0.25f);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

}  // namespace
}  // namespace kaldi
