/*
 * Reads, writes and inspects whole files by path. Failure comes back as false, except where a call
 * logs it as FATAL and so ends the process. ReadLines goes through ReadFileOrDie, which goes
 * through ReadFileToString, which asks FileSize for a hint.
 */
#include "common/tarvel/base/file_util.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/string_split.h"

namespace tarvel {

namespace {

constexpr size_t kReadBlockSize = 65536;

std::string ErrorText() { return std::strerror(errno); }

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
  // The file can vanish between the check and this second stat; that also gives false, but without
  // a record, and `*size` is left as it was.
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return false;
  *size = static_cast<int64_t>(status.st_size);
  return true;
}

bool ReadFileToString(const std::string& path, std::string* content) {
  int64_t size = 0;
  // The size only sets how much to reserve. The loop reads until fread gives nothing, so a file
  // that reports size 0 is still read to its end.
  if (FileSize(path, &size) && size > 0) content->reserve(content->size() + size);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::vector<char> block(kReadBlockSize);
  size_t read;
  while ((read = std::fread(block.data(), 1, block.size(), file)) > 0) {
    content->append(block.data(), read);
  }
  // fread gives 0 both at the end and on an error. ferror tells them apart, and has to be asked
  // before fclose releases the stream.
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
  // A failed fstat becomes size 0, which mmap refuses, so it takes the same error path as an empty
  // file.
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
  // fwrite may leave bytes in the stdio buffer, so a full disk can show up only when fclose
  // flushes them; both results count.
  bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  bool closed = std::fclose(file) == 0;
  return written && closed;
}

void WriteStringToFileOrDie(const std::string& content, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) LOG(FATAL) << "fopen(" << path << ", \"wb\"): " << ErrorText();
  if (std::fwrite(content.data(), 1, content.size(), file) != content.size()) {
    // Saved first, since fclose may overwrite errno.
    std::string error = ErrorText();
    std::fclose(file);
    LOG(FATAL) << "fwrite(" << path << "): " << error;
  }
  if (std::fclose(file) != 0) LOG(FATAL) << "fclose(" << path << "): " << ErrorText();
}

}  // namespace tarvel
