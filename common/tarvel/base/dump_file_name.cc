/*
 * Builds dump file names in two steps: MakeDumpFileName prepares the directory and collects the
 * time and a counter value, and FormatDumpFileName turns its arguments into text without reading
 * any shared state. The counter tells apart names made within the same millisecond.
 */
#include "common/tarvel/base/dump_file_name.h"

#include <sys/time.h>

#include <atomic>
#include <cstdio>

#include "common/tarvel/base/dir_util.h"
#include "common/tarvel/base/file_util.h"

namespace tarvel {

namespace {

// Excludes the terminating zero; snprintf cuts a longer name to this length.
constexpr size_t kMaxDumpFileNameLength = 4095;

std::atomic<unsigned> dump_file_counter{0};

}  // namespace

std::string FormatDumpFileName(const std::string& prefix, const std::string& directory,
                               const std::string& suffix, const std::tm& local_time,
                               unsigned millisecond, unsigned counter) {
  char name[kMaxDumpFileNameLength + 1];
  // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 print as "200001". Millisecond 7 with
  // counter 2 prints as "0007_2".
  int length =
      std::snprintf(name, sizeof(name), "%s%s.%04d%02d%02d%02d%02d%02d.%04u_%u.%s",
                    directory.c_str(), prefix.c_str(), local_time.tm_year + 1900,
                    local_time.tm_mon + 1, local_time.tm_mday, local_time.tm_hour,
                    local_time.tm_min, local_time.tm_sec, millisecond, counter, suffix.c_str());
  if (length < 0) return std::string();
  return name;
}

std::string MakeDumpFileName(const std::string& prefix, const std::string& directory,
                             const std::string& suffix) {
  if (!FileExists(directory)) EnsureDirectory(directory, 0777);
  struct timeval now;
  ::gettimeofday(&now, nullptr);
  std::time_t seconds = now.tv_sec;
  std::tm local_time = {};
  ::localtime_r(&seconds, &local_time);
  // The atomic step returns the old value, so concurrent callers get different numbers, starting
  // at 0.
  unsigned counter = dump_file_counter.fetch_add(1);
  return FormatDumpFileName(prefix, directory, suffix, local_time,
                            static_cast<unsigned>(now.tv_usec / 1000), counter);
}

}  // namespace tarvel
