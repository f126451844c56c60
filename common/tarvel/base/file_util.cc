/*
 * Reads and writes whole files for callers that hold the content in a string. ReadLines goes
 * through ReadFileOrDie to ReadFileToString, which asks FileSize for a size hint; ReadFileMapped
 * is a separate path that copies out of a mapping. Failures come back as false, except in the
 * OrDie functions, whose FATAL record ends the process. The atomic writer works on raw
 * descriptors, because it needs an exclusive create and an fsync before its rename.
 */
#include "common/tarvel/base/file_util.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/string_split.h"

namespace tarvel {

namespace {

constexpr size_t kReadBlockSize = 65536;

std::string ErrorText() { return std::strerror(errno); }

bool WriteAllTo(int fd, const std::string& content) {
  size_t written = 0;
  // write may take fewer bytes than asked: if 4096 of 10000 are accepted, the next round offers
  // the remaining 5904 from offset 4096. Empty content succeeds without a call.
  while (written < content.size()) {
    ssize_t done = ::write(fd, content.data() + written, content.size() - written);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    written += static_cast<size_t>(done);
  }
  return true;
}

// A new file next to `path` that no other writer has: its name carries the
// process and a per-process count, and O_EXCL refuses a name taken by anyone
// else. The mode is the one a plain create would give. -1 on failure.
int CreateSiblingTempFile(const std::string& path, std::string* temp) {
  // Shared by all threads of the process, so two concurrent writers of the same path get different
  // names.
  static std::atomic<unsigned> count{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(count++);
    int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a taken name is worth another attempt, with the next count; any other error would
    // recur, so it is returned at once.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool FileSize(const std::string& path, int64_t* size) {
  if (!FileExists(path)) {
    LOG(WARNING) << "File NOT exist : " << path;
    return false;
  }
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return false;
  *size = static_cast<int64_t>(status.st_size);
  return true;
}

bool ReadFileToString(const std::string& path, std::string* content) {
  int64_t size = 0;
  // The size merely saves reallocations. If it is unavailable or zero the read still goes ahead,
  // and fopen decides whether the file can be read.
  if (FileSize(path, &size) && size > 0) content->reserve(content->size() + size);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::vector<char> block(kReadBlockSize);
  size_t read;
  // A 150000-byte file arrives as 65536, 65536 and 18928 bytes, then 0 ends the loop.
  while ((read = std::fread(block.data(), 1, block.size(), file)) > 0) {
    content->append(block.data(), read);
  }
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
  bool read_ok = std::ferror(file) == 0;
  bool closed = std::fclose(file) == 0;
  return read_ok && closed;
}

bool ReadFileMapped(const std::string& path, std::string* content) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    LOG(ERROR) << "Failed opening " << path << ": " << ErrorText();
    return false;
  }
  struct stat status;
  // A failed fstat counts as size 0, which mmap rejects, so it ends in the failure branch below.
  size_t size = ::fstat(fd, &status) == 0 ? static_cast<size_t>(status.st_size) : 0;
  void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapping == MAP_FAILED) {
    LOG(ERROR) << "Failed mmap " << path << ": " << ErrorText();
    ::close(fd);
    return false;
  }
  content->assign(static_cast<const char*>(mapping), size);
  ::munmap(mapping, size);
  ::close(fd);
  return true;
}

void ReadFileOrDie(const std::string& path, std::string* content) {
  if (!ReadFileToString(path, content)) LOG(FATAL) << "Could not read: " << path;
}

bool ReadLines(const std::string& path, std::vector<std::string>* lines) {
  if (!FileExists(path)) {
    LOG(ERROR) << "File NOT exist:" << path;
    return false;
  }
  std::string content;
  ReadFileOrDie(path, &content);
  SplitString(content, "\n", true, lines);
  return true;
}

bool WriteStringToFile(const std::string& content, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  // fclose flushes what stdio still buffers, so a full disk may show up only here.
  bool closed = std::fclose(file) == 0;
  return written && closed;
}

bool WriteStringToFileAtomically(const std::string& content, const std::string& path) {
  std::string temp;
  int fd = CreateSiblingTempFile(path, &temp);
  if (fd < 0) return false;
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  bool written = WriteAllTo(fd, content) && ::fsync(fd) == 0;
  // close stands first in the condition so that the descriptor is released even after a failed
  // write.
  written = ::close(fd) == 0 && written;
  if (written && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

void WriteStringToFileOrDie(const std::string& content, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) LOG(FATAL) << "fopen(" << path << ", \"wb\"): " << ErrorText();
  if (std::fwrite(content.data(), 1, content.size(), file) != content.size()) {
    // Taken before fclose, which may overwrite errno.
    std::string error = ErrorText();
    std::fclose(file);
    LOG(FATAL) << "fwrite(" << path << "): " << error;
  }
  if (std::fclose(file) != 0) LOG(FATAL) << "fclose(" << path << "): " << ErrorText();
}

}  // namespace tarvel
