#ifndef BENCH_RATIO_REPORTER_H_
#define BENCH_RATIO_REPORTER_H_

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace tarvel {
namespace bench {

// Prints every run like the console reporter and keeps the "ratio" counter of
// every repetition of each benchmark, to sum them up after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  RatioReporter();

  void ReportRuns(const std::vector<Run>& runs) override;

  // Prints "label: ratio" with the median ratio over the repetitions of
  // `benchmark_name` and the limit it must stay under; false when it does not
  // (a benchmark left out by a filter is only mentioned).
  bool PrintRatio(const std::string& label, const std::string& benchmark_name, double limit) const;

 private:
  std::map<std::string, std::vector<double>> ratios_;
};

}  // namespace bench
}  // namespace tarvel

#endif  // BENCH_RATIO_REPORTER_H_
