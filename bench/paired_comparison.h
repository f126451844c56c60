#ifndef BENCH_PAIRED_COMPARISON_H_
#define BENCH_PAIRED_COMPARISON_H_

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace tarvel {
namespace bench {

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Times one pass of `measured` and one of `baseline` in every benchmark
// iteration, in alternating order, so that both see the same state of a busy
// machine. Sets the counters "ratio" (median of the per-iteration ratios
// measured / baseline), "measured_us" and "baseline_us" (median pass times).
template <typename Measured, typename Baseline>
void RunPaired(benchmark::State& state, Measured measured, Baseline baseline) {
  using Clock = std::chrono::steady_clock;
  auto time_pass = [](auto& pass) {
    Clock::time_point start = Clock::now();
    pass();
    benchmark::ClobberMemory();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  };
  std::vector<double> ratios, measured_times, baseline_times;
  bool measured_first = true;
  for (auto _ : state) {
    double measured_time, baseline_time;
    if (measured_first) {
      measured_time = time_pass(measured);
      baseline_time = time_pass(baseline);
    } else {
      baseline_time = time_pass(baseline);
      measured_time = time_pass(measured);
    }
    measured_first = !measured_first;
    measured_times.push_back(measured_time);
    baseline_times.push_back(baseline_time);
    if (baseline_time > 0) ratios.push_back(measured_time / baseline_time);
  }
  state.counters["ratio"] = Median(ratios);
  state.counters["measured_us"] = Median(measured_times);
  state.counters["baseline_us"] = Median(baseline_times);
}

}  // namespace bench
}  // namespace tarvel

#endif  // BENCH_PAIRED_COMPARISON_H_
