/*
 * Turns files, standard streams, file offsets and shell commands into C++ streams behind one
 * protocol: Open acquires the endpoint, Stream lends a reference the object keeps owning, and
 * Close releases it. Stream or Close before Open raises an ERROR report. Outputs look for lost
 * data at the end, in Close or, when that was not called, in the destructor, which can only log
 * it. The pipe kinds stack a stream on a buffer on a popen handle and take them down from the top.
 */
#include "common/tarvel/util/kaldi_io_impl.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "common/tarvel/util/kaldi_error.h"
#include "common/tarvel/util/kaldi_utils.h"
#include "common/tarvel/util/text_utils.h"

namespace kaldi {
namespace {

std::ios_base::openmode Mode(std::ios_base::openmode mode, bool binary) {
  return binary ? mode | std::ios_base::binary : mode;
}

// Waits for a pipe's command; warns when it did not exit with status 0, and
// gives whether it did. The status is the command's exit code, or the raw
// wait status when it did not exit normally.
bool ClosePipe(FILE* pipe, const std::string& name) {
  // pclose blocks until the command ends. Exit code 3 arrives as wait status 768 and is logged as
  // 3; -1 means pclose itself failed, so it is not decoded as a wait status.
  int status = ::pclose(pipe);
  if (status != 0 && status != -1 && WIFEXITED(status)) status = WEXITSTATUS(status);
  if (status != 0) KALDI_WARN << "Pipe " << name << " had nonzero return status " << status;
  return status == 0;
}

// An ERROR raised by a destructor is written but cannot leave it.
template <typename Report>
void ReportFromDestructor(Report report) {
  try {
    report();
  } catch (const std::runtime_error&) {
  }
}

}  // namespace

bool FileInputImpl::Open(const std::string& name, bool binary) {
  if (is_.is_open()) {
    KALDI_ERR << "FileInputImpl::Open(), "
              << "open called on already open file.";
    return false;
  }
  // A folder has to be refused here, because the open below would succeed on it and is_open would
  // give true.
  if (!IsReadableAsStream(name)) return false;
  is_.open(name, Mode(std::ios_base::in, binary));
  return is_.is_open();
}

std::istream& FileInputImpl::Stream() {
  if (!is_.is_open()) KALDI_ERR << "FileInputImpl::Stream(), file is not open.";
  return is_;
}

void FileInputImpl::Close() {
  if (!is_.is_open()) KALDI_ERR << "FileInputImpl::Close(), file is not open.";
  is_.close();
}

// Only the flag changes: std::cin itself is not opened or closed, so opening again after Close
// continues where reading stopped.
bool StandardInputImpl::Open(const std::string&, bool) {
  if (is_open_) {
    KALDI_ERR << "StandardInputImpl::Open(), open called on already open file.";
    return false;
  }
  // Standard input carries bytes unchanged here; there is no text mode.
  is_open_ = true;
  return true;
}

std::istream& StandardInputImpl::Stream() {
  if (!is_open_) {
    KALDI_ERR << "StandardInputImpl::Stream(), object not initialized.";
    return FailedInputStream();
  }
  return std::cin;
}

void StandardInputImpl::Close() {
  if (!is_open_) KALDI_ERR << "StandardInputImpl::Close(), file is not open.";
  is_open_ = false;
}

bool OffsetFileInputImpl::SplitFilename(const std::string& name, std::string* filename,
                                        uint64_t* offset) {
  // The last colon splits, so a:b:12 gives file a:b and offset 12. Without a colon the whole name
  // is the file and empty digits go to StringToInteger.
  size_t colon = name.find_last_of(':');
  *filename = name.substr(0, colon);
  std::string digits = colon == std::string::npos ? "" : name.substr(colon + 1);
  if (!StringToInteger(digits, offset)) {
    KALDI_ERR << "Cannot get offset from filename " << name
              << " (possibly you compiled in 32-bit and have a >32-bit"
              << " byte offset into a file; you'll have to compile 64-bit.";
    return false;
  }
  return true;
}

bool OffsetFileInputImpl::Open(const std::string& name, bool binary) {
  std::string filename;
  uint64_t offset = 0;
  if (!SplitFilename(name, &filename, &offset)) return false;
  if (is_.is_open()) {
    if (filename == filename_ && binary == binary_) {
      // A read that reached the end leaves eofbit set, and tellg in Seek would then return -1;
      // clearing it makes the open stream usable again.
      is_.clear();
      return Seek(offset);
    }
    is_.close();
  }
  filename_ = filename;
  binary_ = binary;
  if (!IsReadableAsStream(filename_)) return false;
  is_.open(filename_, Mode(std::ios_base::in, binary));
  if (!is_.is_open()) return false;
  return Seek(offset);
}

bool OffsetFileInputImpl::Seek(uint64_t offset) {
  // Offsets come from a signed 64-bit conversion, so they fit a stream offset.
  std::streamoff target = static_cast<std::streamoff>(offset);
  std::streamoff position = is_.tellg();
  if (position == target) return true;
  // From position 40 to target 100, 60 bytes are read and dropped instead of seeking. If the file
  // ends first, tellg gives -1 and the result is false.
  if (position >= 0 && position < target && target - position < 100) {
    for (; position < target; ++position) is_.get();
    return is_.tellg() == target;
  }
  // Backward moves, jumps of 100 bytes or more and an unknown position of -1 come here. Failure
  // closes the stream, so the next Open starts afresh.
  is_.seekg(target, std::ios_base::beg);
  if (is_.fail()) {
    is_.close();
    return false;
  }
  is_.clear();
  return true;
}

std::istream& OffsetFileInputImpl::Stream() {
  if (!is_.is_open()) KALDI_ERR << "FileInputImpl::Stream(), file is not open.";
  return is_;
}

void OffsetFileInputImpl::Close() {
  if (!is_.is_open()) KALDI_ERR << "FileInputImpl::Close(), file is not open.";
  is_.close();
}

PipeInputImpl::~PipeInputImpl() {
  if (is_ != nullptr) Close();
}

bool PipeInputImpl::Open(const std::string& name, bool) {
  name_ = name;
  std::string command = name.substr(0, name.size() - 1);
  // Pipes carry bytes unchanged, so both modes open the same way; "e" keeps
  // the pipe from leaking into other children.
  pipe_ = ::popen(command.c_str(), "re");
  if (pipe_ == nullptr) {
    KALDI_WARN << "Failed opening pipe for reading, command is: " << command << ", errno is "
               << std::strerror(errno);
    return false;
  }
  buffer_ = std::make_unique<PipeStreamBuf>(fileno(pipe_), PipeStreamBuf::kRead);
  is_ = std::make_unique<std::istream>(buffer_.get());
  if (is_->fail() || is_->bad()) return false;
  // peek waits for the command's first byte or its end. A command without output earns a warning,
  // but Open still succeeds.
  if (is_->peek() == std::char_traits<char>::eof()) {
    KALDI_WARN << "Pipe opened with command " << PrintableInputName(name) << " is empty.";
  }
  return true;
}

std::istream& PipeInputImpl::Stream() {
  if (is_ == nullptr) {
    KALDI_ERR << "PipeInputImpl::Stream(), object not initialized.";
    return FailedInputStream();
  }
  return *is_;
}

void PipeInputImpl::Close() {
  if (is_ == nullptr) {
    KALDI_ERR << "PipeInputImpl::Close(), file is not open.";
    return;
  }
  // The stream points at the buffer and the buffer uses the descriptor of pipe_, so both go before
  // pclose closes it. The null is_ keeps the destructor from closing twice.
  is_.reset();
  buffer_.reset();
  ClosePipe(pipe_, name_);
  pipe_ = nullptr;
}

FileOutputImpl::~FileOutputImpl() {
  if (!os_.is_open()) return;
  // Closing writes out what is still buffered, so a full disk may show only now. After an explicit
  // Close the destructor has already returned.
  os_.close();
  if (os_.fail()) {
    ReportFromDestructor([this] { KALDI_ERR << "Error closing output file " << filename_; });
  }
}

bool FileOutputImpl::Open(const std::string& name, bool binary) {
  if (os_.is_open()) {
    KALDI_ERR << "FileOutputImpl::Open(), "
              << "open called on already open file.";
    return false;
  }
  filename_ = name;
  os_.open(filename_, Mode(std::ios_base::out | std::ios_base::trunc, binary));
  return os_.is_open();
}

std::ostream& FileOutputImpl::Stream() {
  if (!os_.is_open()) KALDI_ERR << "FileOutputImpl::Stream(), file is not open.";
  return os_;
}

bool FileOutputImpl::Close() {
  if (!os_.is_open()) KALDI_ERR << "FileOutputImpl::Close(), file is not open.";
  os_.close();
  // Stream state is sticky, so a write that failed earlier gives false here too, not just a failed
  // final flush.
  return !os_.fail();
}

StandardOutputImpl::~StandardOutputImpl() {
  if (!is_open_) return;
  std::cout.flush();
  if (std::cout.fail()) {
    ReportFromDestructor([] { KALDI_ERR << "Error writing to standard output"; });
  }
}

bool StandardOutputImpl::Open(const std::string&, bool) {
  if (is_open_) {
    KALDI_ERR << "StandardOutputImpl::Open(), open called on already open file.";
    return false;
  }
  // The state of std::cout is shared by the whole process, so an earlier failed write elsewhere
  // makes this Open fail.
  is_open_ = std::cout.good();
  return is_open_;
}

std::ostream& StandardOutputImpl::Stream() {
  if (!is_open_) {
    KALDI_ERR << "StandardOutputImpl::Stream(), object not initialized.";
    return FailedOutputStream();
  }
  return std::cout;
}

bool StandardOutputImpl::Close() {
  if (!is_open_) KALDI_ERR << "StandardOutputImpl::Close(), file is not open.";
  is_open_ = false;
  std::cout.flush();
  return !std::cout.fail();
}

PipeOutputImpl::~PipeOutputImpl() {
  if (os_ != nullptr && !Close()) {
    ReportFromDestructor(
        [this] { KALDI_ERR << "Error writing to pipe " << PrintableOutputName(name_); });
  }
}

bool PipeOutputImpl::Open(const std::string& name, bool) {
  name_ = name;
  // Drops the leading bar: "| sort" runs " sort". The name must not be empty, or substr throws
  // std::out_of_range.
  std::string command = name.substr(1);
  // With "e" a later child does not inherit the writing end; a copy held there would keep this
  // command from seeing the end of its input.
  pipe_ = ::popen(command.c_str(), "we");
  if (pipe_ == nullptr) {
    KALDI_WARN << "Failed opening pipe for writing, command is: " << command << ", errno is "
               << std::strerror(errno);
    return false;
  }
  buffer_ = std::make_unique<PipeStreamBuf>(fileno(pipe_), PipeStreamBuf::kWrite);
  os_ = std::make_unique<std::ostream>(buffer_.get());
  return os_->good();
}

std::ostream& PipeOutputImpl::Stream() {
  if (os_ == nullptr) {
    KALDI_ERR << "PipeOutputImpl::Stream(), object not initialized.";
    return FailedOutputStream();
  }
  return *os_;
}

bool PipeOutputImpl::Close() {
  if (os_ == nullptr) {
    KALDI_ERR << "PipeOutputImpl::Close(), file is not open.";
    return false;
  }
  // Destroying an ostream does not flush it, so pending bytes are pushed out and the state is read
  // while the stream exists. ClosePipe stands left of && below so that it runs even when ok is
  // already false.
  os_->flush();
  bool ok = !os_->fail();
  os_.reset();
  buffer_.reset();
  // A command that failed lost what it was given, whatever went into the pipe.
  ok = ClosePipe(pipe_, name_) && ok;
  pipe_ = nullptr;
  return ok;
}

}  // namespace kaldi
