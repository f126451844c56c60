#ifndef COMMON_TARVEL_BASE_SMALL_FILE_H_
#define COMMON_TARVEL_BASE_SMALL_FILE_H_

#include <cstdint>
#include <string>

namespace tarvel {

// Settings, override and version files are small; anything larger is refused.
constexpr uint64_t kMaxSmallFileSize = 1048576;  // 1 MiB

enum class SmallFileRead { kOk, kCannotOpen, kNotRegular, kTooLarge, kReadFailed };

// Replaces `content` with the whole of a regular file of at most `max_size`
// bytes. Opening never blocks, so a FIFO or a device in place of the file is
// refused rather than waited on. `content` is left alone unless the read
// succeeds. Writes no record.
SmallFileRead ReadSmallFile(const std::string& path, uint64_t max_size, std::string* content);

// The ERROR record of a file refused for its kind or its size; nothing for
// the other results, whose records belong to the caller.
void LogSmallFileRefusal(SmallFileRead result, const std::string& path, uint64_t max_size);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_SMALL_FILE_H_
