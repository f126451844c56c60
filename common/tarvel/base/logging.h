#ifndef COMMON_TARVEL_BASE_LOGGING_H_
#define COMMON_TARVEL_BASE_LOGGING_H_

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>

namespace tarvel {

// Records whose level is below this are not written (0 INFO .. 3 FATAL).
extern std::atomic<int32_t> min_log_level;
// Verbose level tested by VLOG sites; registered as the flag "v". An SDK
// object's initialisation may change it while other threads log: write it
// with SetVerboseLevel.
extern int32_t flag_v;

inline int32_t VerboseLevel() { return __atomic_load_n(&flag_v, __ATOMIC_RELAXED); }
inline void SetVerboseLevel(int32_t level) { __atomic_store_n(&flag_v, level, __ATOMIC_RELAXED); }

constexpr uint64_t kDefaultMaxLogSize = 20971520;  // 20 MiB

// Writes every control byte of `text` but tab and line feed as "\x" and two
// hexadecimal digits, so that outside text (a server's transcript, say) can
// neither command the terminal that shows it nor reach a log file raw; all
// else, UTF-8 included, stays as it is. Every log record goes through it.
void EscapeControlBytes(std::string* text);
inline std::string EscapedControlBytes(std::string text) {
  EscapeControlBytes(&text);
  return text;
}

int SeverityToLevel(const std::string& severity);
std::string LevelToSeverity(int level);

// Sends records to `path` (appending or truncating) with a size cap; "/dev/tty"
// sends them to standard error. Returns false, and falls back to standard
// error, when the file cannot be opened.
bool SetLogFile(const std::string& path, bool append, uint64_t max_size);

// One log record: the text streamed into it is written as one line when it is
// destroyed. A "FATAL" record ends the process with exit code 1.
class LogMessage {
 public:
  LogMessage(const std::string& severity, const char* file, int line);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return stream_; }

 private:
  bool fatal_;
  std::string severity_;
  std::ostringstream stream_;
};

// Lets a conditional log expression have type void in both branches.
struct LogMessageVoidify {
  void operator&(std::ostream&) {}
};

}  // namespace tarvel

#define LOG(severity) ::tarvel::LogMessage(#severity, __FILE__, __LINE__).stream()

#define VLOG(level) \
  (::tarvel::VerboseLevel() < (level)) ? (void)0 : ::tarvel::LogMessageVoidify() & LOG(INFO)

#define CHECK(condition)                                                                           \
  (condition)                                                                                      \
      ? (void)0                                                                                    \
      : ::tarvel::LogMessageVoidify() & ::tarvel::LogMessage("FATAL", __FILE__, __LINE__).stream() \
                                            << "Check failed at " << __FILE__ << ":" << __LINE__

#endif  // COMMON_TARVEL_BASE_LOGGING_H_
