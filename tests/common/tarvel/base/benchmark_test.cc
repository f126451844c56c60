/*
 * Runs empty Benchmark scopes with stderr captured and compares the records they write.
 */
#include "common/tarvel/base/benchmark.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace tarvel {
namespace {

using testing::RecordTexts;
using testing::StderrCapture;
using Texts = std::vector<std::string>;

Texts RunBenchmark(int repeat) {
  // The inner block destroys the Benchmark before the lines are read, so the records of its end
  // are among them.
  StderrCapture capture;
  { Benchmark benchmark("work", repeat); }
  return RecordTexts(capture.Lines());
}

TEST(BenchmarkTest, ScopeWithinOneMillisecondCountsAsOne) {
  // A scope that does nothing nearly always ends in the millisecond it began.
  Texts texts;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    texts = RunBenchmark(5);
    // The third record is the "too short" one, written when the measured time is 0. A run that
    // crosses into the next millisecond lacks it and is tried again.
    if (texts.size() == 3) break;
  }
  EXPECT_EQ(texts, (Texts{"Benchmark begin for: work", "Total time is 0, too short, set it to 1.",
                          "Benchmark result for work, Total time:1, repeat times:5, "
                          "performance:5000/Second"}));
}

TEST(BenchmarkTest, LargeRepeatCountsDoNotWrap) {
  Texts texts;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    texts = RunBenchmark(2000000000);
    if (texts.size() == 3) break;
  }
  ASSERT_EQ(texts.size(), 3u);
  // 2000000000 repeats in 1 ms make 2000000000 * 1000 per second, far beyond 32 bits.
  EXPECT_EQ(texts[2],
            "Benchmark result for work, Total time:1, repeat times:2000000000, "
            "performance:2000000000000/Second");
}

}  // namespace
}  // namespace tarvel
