/*
 * Reads the system's wall clock, which can jump backwards when it is set, as microsecond or
 * millisecond time.
 */
#include "common/tarvel/base/time_util.h"

#include <time.h>

namespace tarvel {

int GetTimeOfDay(struct timeval* time, void* /*time_zone*/) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  time->tv_sec = now.tv_sec;
  time->tv_usec = now.tv_nsec / 1000;
  return 0;
}

int64_t GetTimeInMs() {
  struct timeval now;
  GetTimeOfDay(&now, nullptr);
  // Widens the seconds before multiplying, so a 32-bit time_t cannot overflow; 5 s and 999999 us
  // give 5999.
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

}  // namespace tarvel
