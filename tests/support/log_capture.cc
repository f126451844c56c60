/*
 * Points a stream's file descriptor at a temporary file and reads the text back from there. The
 * original descriptor waits in saved_fd_, where -1 means that capturing is over and text_ holds
 * the result, as the file is gone by then.
 */
#include "tests/support/log_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/sync_points.h"

namespace tarvel {
namespace testing {

StreamCapture::StreamCapture(std::FILE* stream) : stream_(stream) {
  char name[] = "/tmp/quenlo6_capture_XXXXXX";
  int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  path_ = name;
  // Text buffered earlier goes to its old destination instead of into the capture.
  std::fflush(stream_);
  saved_fd_ = ::dup(::fileno(stream_));
  ::dup2(fd, ::fileno(stream_));
  ::close(fd);
}

StreamCapture::~StreamCapture() { Stop(); }

std::string StreamCapture::Stop() {
  if (saved_fd_ >= 0) {
    // Buffered text must reach the file before the descriptor is switched back.
    std::fflush(stream_);
    ::dup2(saved_fd_, ::fileno(stream_));
    ::close(saved_fd_);
    // Makes later calls, including the destructor's, skip the restoring and return the stored
    // text.
    saved_fd_ = -1;
    text_ = ReadFileText(path_);
    ::unlink(path_.c_str());
  }
  return text_;
}

std::string StreamCapture::Text() {
  if (saved_fd_ < 0) return text_;
  std::fflush(stream_);
  return ReadFileText(path_);
}

std::vector<std::string> StreamCapture::Lines() {
  std::istringstream in(Stop());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool CaptureShows(StreamCapture* capture, const std::string& text) {
  return Eventually([&] { return capture->Text().find(text) != std::string::npos; });
}

std::vector<std::string> RecordTexts(const std::vector<std::string>& lines) {
  std::vector<std::string> texts;
  for (const std::string& line : lines) {
    // "Lmain.cc:12] ready" becomes "ready". Only the first "] " counts, and a line without one is
    // kept whole.
    size_t end = line.find("] ");
    texts.push_back(end == std::string::npos ? line : line.substr(end + 2));
  }
  return texts;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace testing
}  // namespace tarvel
