#include "common/tarvel/base/dir_util.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>

#include "common/tarvel/base/file_util.h"
#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/path_util.h"

namespace tarvel {

namespace {

// Turns "a//b/" into "a/b" and keeps a lone "/". RecursivelyCreateDir relies on this: it cuts at
// the last slash, so for "a/b/" it would create "a/b" as the parent and then fail to create the
// same directory again.
std::string NormalizeDirectoryPath(const std::string& path) {
  std::string normalized;
  for (char c : path) {
    if (c == '/' && !normalized.empty() && normalized.back() == '/') continue;
    normalized += c;
  }
  if (normalized.size() > 1 && normalized.back() == '/') normalized.pop_back();
  return normalized;
}

// Calls visit(name) for every entry of the directory.
bool ForEachEntry(const std::string& directory,
                  const std::function<void(const std::string&)>& visit) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) {
    LOG(ERROR) << "fail to open dir: " << directory;
    return false;
  }
  while (struct dirent* entry = ::readdir(dir)) visit(entry->d_name);
  ::closedir(dir);
  return true;
}

// Another thread or process may make the directory between our look and our
// mkdir: a directory that is there when it is to be created is as good as made.
bool CreateOrFindDir(const std::string& path, mode_t mode) {
  if (CreateDir(path, mode)) return true;
  return errno == EEXIST && IsDir(path);
}

}  // namespace

bool CreateDir(const std::string& path, mode_t mode) { return ::mkdir(path.c_str(), mode) == 0; }

bool RecursivelyCreateDir(const std::string& path, mode_t mode) {
  if (CreateDir(path, mode)) return true;
  // There already, or made by another thread or process since our mkdir.
  if (FileExists(path)) return IsDir(path);
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  return RecursivelyCreateDir(path.substr(0, slash), mode) && CreateOrFindDir(path, mode);
}

bool IsDir(const std::string& path) {
  struct stat status;
  // stat follows symbolic links, so a link to a directory counts as one.
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) {
    LOG(ERROR) << "Error: Cannot access " << path;
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    LOG(ERROR) << "Error: " << path << " is not a directory";
    return false;
  }
  return true;
}

bool EnsureDirectory(const std::string& path, mode_t mode) {
  if (FileExists(path)) return IsDirectory(path);
  std::string normalized = NormalizeDirectoryPath(path);
  LOG(INFO) << "dir:" << path << ", norm: " << normalized;
  return RecursivelyCreateDir(normalized, mode);
}

bool ListFiles(const std::string& directory, std::vector<std::string>* files) {
  std::string prefix = directory;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  return ForEachEntry(directory, [&](const std::string& name) {
    std::string path = prefix + name;
    // This test also drops "." and "..", which are directories.
    if (!IsDir(path)) files->push_back(path);
  });
}

bool ListDirs(const std::string& directory, std::vector<std::string>* dirs) {
  return ForEachEntry(directory, [&](const std::string& name) {
    // Skipped so that a caller descending into the results does not return to this directory or
    // its parent.
    if (name == "." || name == "..") return;
    std::string path = JoinPath(directory, name);
    if (IsDir(path)) dirs->push_back(path);
  });
}

}  // namespace tarvel
