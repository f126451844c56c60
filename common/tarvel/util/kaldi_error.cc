/*
 * Builds one-line diagnostic messages and sends them to standard error. A report object puts its
 * header into a stream on construction, collects the caller's text there and prints the whole in
 * its destructor, where the error variant can also throw. Headers draw on a process-wide program
 * name and on helpers that shorten the source path and the function signature.
 */
#include "common/tarvel/util/kaldi_error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <stdexcept>

namespace kaldi {
namespace {

// Being local to the function, the string is constructed on first use, so reports work during
// static initialisation too. No lock guards it: set the name before other threads report.
std::string& ProgramName() {
  static std::string name;
  return name;
}

}  // namespace

const std::string& CurrentProgramName() { return ProgramName(); }

void SetProgramName(const std::string& program_path) {
  size_t slash = program_path.find_last_of("/\\");
  ProgramName() =
      (slash == std::string::npos ? program_path : program_path.substr(slash + 1)) + ":";
}

// For "a/b/c.cc" the walk left from the last slash stops at the one after "a" and yields "b/c.cc".
const char* ShortSourceName(const char* path) {
  const char* last = std::strrchr(path, '/');
  if (last == nullptr) return path;
  for (const char* p = last; p > path;) {
    if (*--p == '/') return p + 1;
  }
  return path;
}

std::string QualifiedFunctionName(const char* pretty_function) {
  std::string text(pretty_function);
  size_t end = text.find('(');
  if (end == std::string::npos) end = text.size();
  // The name begins after the last blank of the return type, outside any
  // template argument list.
  int depth = 0;
  size_t begin = 0;
  // Scanning leftwards, ">" opens and "<" closes a list. In "void Holder<A, B>::Read(int)" the
  // blank after the comma has depth 1 and is passed over, giving "Holder<A, B>::Read". A
  // constructor has no return type, so begin stays 0.
  for (size_t i = end; i > 0; --i) {
    char c = text[i - 1];
    if (c == '>') ++depth;
    if (c == '<') --depth;
    if (c == ' ' && depth == 0) {
      begin = i;
      break;
    }
  }
  return text.substr(begin, end - begin);
}

MessageReport::MessageReport(const std::string& kind, const char* function, const char* file,
                             int32_t line) {
  stream_ << kind << " (" << CurrentProgramName() << function << "():" << ShortSourceName(file)
          << ':' << line << ") ";
}

void MessageReport::WriteLine() {
  std::string text = stream_.str();
  text += '\n';
  std::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cerr.flush();
}

WarningReport::WarningReport(const char* function, const char* file, int32_t line)
    : MessageReport("WARNING", function, file, line) {}

WarningReport::~WarningReport() { WriteLine(); }

InfoReport::InfoReport(const char* function, const char* file, int32_t line)
    : MessageReport("LOG", function, file, line) {}

InfoReport::~InfoReport() { WriteLine(); }

// The level appears only in the header, as in "VLOG[2]"; it does not suppress the message here.
VerboseReport::VerboseReport(const char* function, const char* file, int32_t line,
                             int32_t verbose_level)
    : MessageReport("VLOG[" + std::to_string(verbose_level) + "]", function, file, line) {}

VerboseReport::~VerboseReport() { WriteLine(); }

ErrorReport::ErrorReport(const char* function, const char* file, int32_t line)
    : MessageReport("ERROR", function, file, line) {}

// Destructors are noexcept by default, and a throw from one would end the process, hence
// noexcept(false). Throwing while another exception unwinds would end it as well, so in that case
// the line is only printed.
ErrorReport::~ErrorReport() noexcept(false) {
  WriteLine();
  if (std::uncaught_exceptions() == 0) throw std::runtime_error(stream_.str());
}

std::istream& FailedInputStream() {
  // Without a buffer every read fails; the state is set again on each use.
  thread_local std::istream failed(nullptr);
  failed.setstate(std::ios::badbit);
  return failed;
}

std::ostream& FailedOutputStream() {
  thread_local std::ostream failed(nullptr);
  failed.setstate(std::ios::badbit);
  return failed;
}

// Aborts instead of throwing, so no handler can carry on after a failed condition, and no
// destructors run.
void AssertFailureReport(const char* function, const char* file, int32_t line,
                         const char* condition) {
  std::cerr << "KALDI_ASSERT: at " << CurrentProgramName() << function << ':'
            << ShortSourceName(file) << ':' << line << ", failed: " << condition << '\n';
  std::cerr.flush();
  std::abort();
}

}  // namespace kaldi
