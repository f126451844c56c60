#ifndef COMMON_TARVEL_BASE_DUMP_FILE_NAME_H_
#define COMMON_TARVEL_BASE_DUMP_FILE_NAME_H_

#include <ctime>
#include <string>

namespace tarvel {

// A new name for a dump file in `directory` (created when missing), from the
// local time and a process-wide counter:
// directory + prefix + ".YYYYMMDDhhmmss.mmmm_counter." + suffix.
// The directory is used as it is, so it must end with "/".
std::string MakeDumpFileName(const std::string& prefix, const std::string& directory,
                             const std::string& suffix);

// The name for a given local time, millisecond and counter value.
std::string FormatDumpFileName(const std::string& prefix, const std::string& directory,
                               const std::string& suffix, const std::tm& local_time,
                               unsigned millisecond, unsigned counter);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_DUMP_FILE_NAME_H_
