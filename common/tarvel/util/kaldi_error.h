#ifndef COMMON_TARVEL_UTIL_KALDI_ERROR_H_
#define COMMON_TARVEL_UTIL_KALDI_ERROR_H_

#include <cstdint>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>

namespace kaldi {

// The program name used in message headers: empty, or the last component of
// the program's path followed by ":" once a command line has been parsed.
const std::string& CurrentProgramName();
// Stores the text after the last "/" or "\" of `program_path`, followed by ":".
void SetProgramName(const std::string& program_path);

// The last directory and file name of `path` (a pointer into it); a path with
// at most one "/" is returned whole.
const char* ShortSourceName(const char* path);

// "kaldi::Output::Open" from a compiler's pretty function signature such as
// "bool kaldi::Output::Open(const string&, bool, bool)".
std::string QualifiedFunctionName(const char* pretty_function);

// Message objects: the constructor writes the header, the site streams its
// text into stream(), and the object acts when the statement ends.
class MessageReport {
 public:
  MessageReport(const MessageReport&) = delete;
  MessageReport& operator=(const MessageReport&) = delete;

  std::ostream& stream() { return stream_; }

 protected:
  MessageReport(const std::string& kind, const char* function, const char* file, int32_t line);
  ~MessageReport() = default;
  // Writes the whole text and a newline to standard error in one write.
  void WriteLine();

  std::ostringstream stream_;
};

class WarningReport : public MessageReport {
 public:
  WarningReport(const char* function, const char* file, int32_t line);
  ~WarningReport();
};

class InfoReport : public MessageReport {
 public:
  InfoReport(const char* function, const char* file, int32_t line);
  ~InfoReport();
};

class VerboseReport : public MessageReport {
 public:
  VerboseReport(const char* function, const char* file, int32_t line, int32_t verbose_level);
  ~VerboseReport();
};

// Writes its line, then throws std::runtime_error with the same text unless an
// exception is already propagating, so no code after the report runs.
class ErrorReport : public MessageReport {
 public:
  ErrorReport(const char* function, const char* file, int32_t line);
  ~ErrorReport() noexcept(false);
};

// Streams in the failed state with nothing behind them, one of each per
// thread: what an accessor hands back after an ERROR report that could not
// throw because an exception was already unwinding.
std::istream& FailedInputStream();
std::ostream& FailedOutputStream();

[[noreturn]] void AssertFailureReport(const char* function, const char* file, int32_t line,
                                      const char* condition);

}  // namespace kaldi

#define KALDI_SITE_ ::kaldi::QualifiedFunctionName(__PRETTY_FUNCTION__).c_str(), __FILE__, __LINE__
#define KALDI_ERR ::kaldi::ErrorReport(KALDI_SITE_).stream()
#define KALDI_WARN ::kaldi::WarningReport(KALDI_SITE_).stream()
#define KALDI_LOG ::kaldi::InfoReport(KALDI_SITE_).stream()
#define KALDI_VLOG(level) ::kaldi::VerboseReport(KALDI_SITE_, level).stream()

#endif  // COMMON_TARVEL_UTIL_KALDI_ERROR_H_
