#ifndef TESTS_SUPPORT_LOG_CAPTURE_H_
#define TESTS_SUPPORT_LOG_CAPTURE_H_

#include <cstdio>
#include <string>
#include <vector>

namespace tarvel {
namespace testing {

// Captures everything written to a standard stream (standard error is where
// log records go when no log file is set) from construction until Stop() or
// destruction.
class StreamCapture {
 public:
  explicit StreamCapture(std::FILE* stream);
  ~StreamCapture();
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;

  // The text captured so far; capturing goes on.
  std::string Text();
  // Stops capturing (once) and returns all captured text.
  std::string Stop();
  // Stops capturing and returns the captured lines without their line feeds.
  std::vector<std::string> Lines();

 private:
  std::FILE* stream_;
  int saved_fd_ = -1;
  std::string path_;
  std::string text_;
};

class StderrCapture : public StreamCapture {
 public:
  StderrCapture() : StreamCapture(stderr) {}
};

class StdoutCapture : public StreamCapture {
 public:
  StdoutCapture() : StreamCapture(stdout) {}
};

// Whether `text` shows up in what `capture` catches before the tests' wait
// deadline passes.
bool CaptureShows(StreamCapture* capture, const std::string& text);

// Strips the "Lfile:line] " prefix of each log record line, leaving its text.
std::vector<std::string> RecordTexts(const std::vector<std::string>& lines);

// Reads a whole file; empty when it does not exist.
std::string ReadFileText(const std::string& path);

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_LOG_CAPTURE_H_
