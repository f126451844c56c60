/*
 * Formats the current time in the local time zone.
 */
#include "sdk/rux/utils/local_time.h"

#include <ctime>

#include "common/tarvel/base/string_printf.h"

namespace tarvel {
namespace rux {

std::string LocalTimeString() {
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
  return StringPrintf("%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace rux
}  // namespace tarvel
