/*
 * Prints the usual console report and gathers the "ratio" counter of each repetition under its
 * benchmark's function name. After the runs, PrintRatio takes the median of those and checks it
 * against a limit. A benchmark with no ratios counts as within its limit, so filtered runs do not
 * fail.
 */
#include "bench/ratio_reporter.h"

#include <unistd.h>

#include <cstdio>

#include "bench/paired_comparison.h"

namespace tarvel {
namespace bench {

RatioReporter::RatioReporter()
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // Aggregate rows such as mean and median carry the counters too, and would distort the median
    // if they were collected.
    if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
    auto ratio = run.counters.find("ratio");
    if (ratio != run.counters.end()) ratios_[run.run_name.function_name].push_back(ratio->second);
  }
}

bool RatioReporter::PrintRatio(const std::string& label, const std::string& benchmark_name,
                               double limit) const {
  auto found = ratios_.find(benchmark_name);
  if (found == ratios_.end() || found->second.empty()) {
    std::printf("%s: not measured\n", label.c_str());
    return true;
  }
  double ratio = Median(found->second);
  bool within = ratio <= limit;
  std::printf("%s: %.3f (limit %.2f) %s\n", label.c_str(), ratio, limit,
              within ? "ok" : "TOO SLOW");
  return within;
}

}  // namespace bench
}  // namespace tarvel
