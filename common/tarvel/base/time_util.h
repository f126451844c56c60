#ifndef COMMON_TARVEL_BASE_TIME_UTIL_H_
#define COMMON_TARVEL_BASE_TIME_UTIL_H_

#include <sys/time.h>

#include <cstdint>

namespace tarvel {

// Wall-clock time since 1970; the time-zone argument is ignored. Returns 0.
int GetTimeOfDay(struct timeval* time, void* time_zone);
// Milliseconds since 1970.
int64_t GetTimeInMs();

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_TIME_UTIL_H_
