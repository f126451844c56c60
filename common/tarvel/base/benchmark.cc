/*
 * Reads the clock in the constructor and does the reporting in the destructor, so the object's
 * lifetime is the measured span.
 */
#include "common/tarvel/base/benchmark.h"

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/time_util.h"

namespace tarvel {

Benchmark::Benchmark(const std::string& name, int repeat)
    : name_(name), start_ms_(GetTimeInMs()), repeat_(repeat) {
  LOG(INFO) << "Benchmark begin for: " << name_;
}

Benchmark::~Benchmark() {
  int64_t elapsed_ms = GetTimeInMs() - start_ms_;
  if (elapsed_ms == 0) {
    LOG(INFO) << "Total time is 0, too short, set it to 1.";
    elapsed_ms = 1;
  }
  // Widened before multiplying, since 3000000 repeats times 1000 would overflow an int. 500
  // repeats in 250 ms give 2000 per second.
  int64_t per_second = static_cast<int64_t>(repeat_) * 1000 / elapsed_ms;
  LOG(INFO) << "Benchmark result for " << name_ << ", Total time:" << elapsed_ms
            << ", repeat times:" << repeat_ << ", performance:" << per_second << "/Second";
}

}  // namespace tarvel
