/*
 * Reads a small regular file whole into memory, or reports why it could not. ReadSmallFile opens
 * the path first and checks kind and size on the open descriptor, so replacing the path meanwhile
 * cannot change which file was checked. Logging a refusal is a separate step for the caller, made
 * with the returned result.
 */
#include "common/tarvel/base/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/tarvel/base/logging.h"

namespace tarvel {

namespace {

// Owns a descriptor and closes it at the end of the scope, so the early returns in ReadSmallFile
// need no cleanup. A negative value, from a failed open, is not closed.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

SmallFileRead ReadSmallFile(const std::string& path, uint64_t max_size, std::string* content) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, so the S_ISREG test below
  // can refuse it.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return SmallFileRead::kCannotOpen;
  struct stat status;
  if (::fstat(file.get(), &status) != 0) return SmallFileRead::kReadFailed;
  if (!S_ISREG(status.st_mode)) return SmallFileRead::kNotRegular;
  if (static_cast<uint64_t>(status.st_size) > max_size) return SmallFileRead::kTooLarge;
  std::string text;
  text.reserve(static_cast<size_t>(status.st_size));
  char block[65536];
  for (;;) {
    ssize_t got = ::read(file.get(), block, sizeof(block));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return SmallFileRead::kReadFailed;
    if (got == 0) break;
    text.append(block, static_cast<size_t>(got));
    // The file may have grown since it was measured.
    if (text.size() > max_size) return SmallFileRead::kTooLarge;
  }
  content->swap(text);
  return SmallFileRead::kOk;
}

void LogSmallFileRefusal(SmallFileRead result, const std::string& path, uint64_t max_size) {
  if (result == SmallFileRead::kNotRegular) {
    LOG(ERROR) << "Not a regular file: " << path;
  } else if (result == SmallFileRead::kTooLarge) {
    LOG(ERROR) << "File " << path << " is larger than " << max_size << " bytes";
  }
}

}  // namespace tarvel
