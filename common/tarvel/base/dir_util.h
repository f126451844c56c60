#ifndef COMMON_TARVEL_BASE_DIR_UTIL_H_
#define COMMON_TARVEL_BASE_DIR_UTIL_H_

#include <sys/types.h>
#include <string>
#include <vector>

namespace tarvel {

// Creates one directory; true when it was created.
bool CreateDir(const std::string& path, mode_t mode);
// Creates the directory and the missing ones above it; true when the
// directory is there in the end, also when it was there already or another
// thread or process made it meanwhile.
bool RecursivelyCreateDir(const std::string& path, mode_t mode);
bool IsDir(const std::string& path);
// Like IsDir, with an ERROR record when the answer is false.
bool IsDirectory(const std::string& path);
// True when the path is a directory, creating it (and its parents) when it
// is missing; repeated "/" are merged first. An entry of another kind gives
// false.
bool EnsureDirectory(const std::string& path, mode_t mode);

// Append the full paths of the entries that are not directories, or of the
// sub-directories; false with an ERROR record when the directory cannot be
// opened.
bool ListFiles(const std::string& directory, std::vector<std::string>* files);
bool ListDirs(const std::string& directory, std::vector<std::string>* dirs);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_DIR_UTIL_H_
