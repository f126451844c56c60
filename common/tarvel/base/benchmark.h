#ifndef COMMON_TARVEL_BASE_BENCHMARK_H_
#define COMMON_TARVEL_BASE_BENCHMARK_H_

#include <cstdint>
#include <string>

namespace tarvel {

// Logs the time from construction to destruction of a scope that repeats some
// work `repeat` times, and the repetitions per second.
class Benchmark {
 public:
  Benchmark(const std::string& name, int repeat);
  ~Benchmark();
  Benchmark(const Benchmark&) = delete;
  Benchmark& operator=(const Benchmark&) = delete;

 private:
  std::string name_;
  int64_t start_ms_;
  int repeat_;
};

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_BENCHMARK_H_
