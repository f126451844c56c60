#ifndef COMMON_TARVEL_BASE_FILE_UTIL_H_
#define COMMON_TARVEL_BASE_FILE_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tarvel {

// True when the path exists, whatever kind of entry it is.
bool FileExists(const std::string& path);
bool RemoveFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
// False, with a WARNING record, when the path does not exist.
bool FileSize(const std::string& path, int64_t* size);

// Appends the file's bytes to `content`; false when it cannot be opened or
// read (what was read stays in `content`).
bool ReadFileToString(const std::string& path, std::string* content);
// Replaces `content` with the file's bytes through a read-only mapping; an
// empty file cannot be mapped and fails.
bool ReadFileMapped(const std::string& path, std::string* content);
// A file that cannot be read ends the process.
void ReadFileOrDie(const std::string& path, std::string* content);
// The file's lines without their line feeds, empty lines dropped; carriage
// returns stay. A file that exists but cannot be read ends the process.
bool ReadLines(const std::string& path, std::vector<std::string>* lines);

// Creates or truncates the file; true when every byte was written and closed.
bool WriteStringToFile(const std::string& content, const std::string& path);
// Writes a file beside the target and renames it into place, so that a
// reader sees the whole old file, the whole new one or none, and a write cut
// short leaves the target as it was; the file beside it is removed when
// anything fails.
bool WriteStringToFileAtomically(const std::string& content, const std::string& path);
void WriteStringToFileOrDie(const std::string& content, const std::string& path);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_FILE_UTIL_H_
