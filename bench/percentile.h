#ifndef BENCH_PERCENTILE_H_
#define BENCH_PERCENTILE_H_

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tarvel {
namespace bench {

// The value at `fraction` (0 to 1) of the sorted values, to the nearest rank;
// 0 when there are none.
inline double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

}  // namespace bench
}  // namespace tarvel

#endif  // BENCH_PERCENTILE_H_
