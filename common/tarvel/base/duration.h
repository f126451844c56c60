#ifndef COMMON_TARVEL_BASE_DURATION_H_
#define COMMON_TARVEL_BASE_DURATION_H_

#include <cstdint>

namespace tarvel {

// A span of time as a signed count of microseconds. Conversions divide,
// truncating toward zero unless they say otherwise.
class Duration {
 public:
  Duration() : microseconds_(0) {}
  explicit Duration(int64_t microseconds) : microseconds_(microseconds) {}

  int64_t InDays() const { return microseconds_ / 86400000000LL; }
  int64_t InHours() const { return microseconds_ / 3600000000LL; }
  int64_t InMinutes() const { return microseconds_ / 60000000LL; }
  double InSecondsF() const { return static_cast<double>(microseconds_) / 1000000; }
  int64_t InSeconds() const { return microseconds_ / 1000000; }
  double InMillisecondsF() const { return static_cast<double>(microseconds_) / 1000; }
  int64_t InMilliseconds() const { return microseconds_ / 1000; }
  int64_t InMillisecondsRoundedUp() const { return (microseconds_ + 999) / 1000; }
  int64_t InMicroseconds() const { return microseconds_; }

 private:
  int64_t microseconds_;
};

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_DURATION_H_
