#include "common/tarvel/base/logging.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

namespace tarvel {

std::atomic<int32_t> min_log_level{0};
int32_t flag_v = 0;

namespace {

// The log sink is used by pool workers and by destructors while the library
// unloads, so it lives in storage that is never destroyed; the file is
// flushed by an exit handler instead.
struct LogSink {
  // Guards the other fields; the helpers that take a LogSink& expect the caller to hold it.
  std::mutex mutex;
  std::FILE* file = nullptr;
  std::string file_name;
  bool file_mode = false;
  bool exiting = false;  // after the exit flush every record is flushed
  uint64_t file_size = 0;
  uint64_t max_size = kDefaultMaxLogSize;
};

void FlushAtExit();

LogSink& Sink() {
  static LogSink* sink = [] {
    alignas(LogSink) static unsigned char storage[sizeof(LogSink)];
    LogSink* created = new (storage) LogSink;
    // The initialiser of a local static runs once even when several threads log first, so the
    // handler is registered once too.
    std::atexit(FlushAtExit);
    return created;
  }();
  return *sink;
}

void FlushAtExit() {
  LogSink& sink = Sink();
  std::lock_guard<std::mutex> lock(sink.mutex);
  sink.exiting = true;
  if (sink.file != nullptr) std::fflush(sink.file);
}

void CloseFile(LogSink& sink) {
  if (sink.file != nullptr) std::fclose(sink.file);
  sink.file = nullptr;
  sink.file_size = 0;
}

bool OpenFile(LogSink& sink, const std::string& path, bool append) {
  sink.file = std::fopen(path.c_str(), append ? "a" : "w");
  if (sink.file == nullptr) return false;
  // Seeking to the end first makes ftell report the bytes already in an appended file, so they
  // count towards the cap.
  std::fseek(sink.file, 0, SEEK_END);
  long size = std::ftell(sink.file);
  sink.file_size = size > 0 ? static_cast<uint64_t>(size) : 0;
  return true;
}

bool Good(const LogSink& sink) { return sink.file != nullptr && std::ferror(sink.file) == 0; }

// Moves the full file aside to ".old" and starts an empty one. When the move
// fails the file is emptied in place, so it never grows past the cap.
void Rotate(LogSink& sink) {
  CloseFile(sink);
  std::string old_name = sink.file_name + ".old";
  std::rename(sink.file_name.c_str(), old_name.c_str());
  OpenFile(sink, sink.file_name, false);
}

void WriteToLogFile(LogSink& sink, const std::string& text) {
  // A file that could not be reopened, or whose error flag is set, drops the record; there is no
  // fallback to standard error here.
  if (!Good(sink)) return;
  // The extra byte is the newline. With a cap of 100 and 90 bytes in the file, a 9-byte record
  // still fits, while a 10-byte one rotates first.
  uint64_t needed = sink.file_size + text.size() + 1;
  if (needed > sink.max_size) {
    Rotate(sink);
    if (!Good(sink)) return;
  }
  std::fwrite(text.data(), 1, text.size(), sink.file);
  std::fputc('\n', sink.file);
  sink.file_size += text.size() + 1;
  if (sink.exiting) std::fflush(sink.file);
}

void WriteToStderr(std::string text) {
  text.push_back('\n');
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

bool IsControlByte(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f;
}

// Records carry outside text (a server's transcript, say); a control byte in
// it would reach the terminal or the log file's reader as a command: retitle
// or clear the window, or make the terminal type into the program's input.
// Each is written as "\x" and two hexadecimal digits; all else, UTF-8
// included, stays as it is, and a text without one is not copied.
void EscapeControlBytes(std::string* text) {
  const auto first = std::find_if(text->begin(), text->end(), IsControlByte);
  if (first == text->end()) return;
  static const char kDigits[] = "0123456789abcdef";
  std::string escaped(text->begin(), first);
  escaped.reserve(text->size() + 16);
  for (auto at = first; at != text->end(); ++at) {
    if (!IsControlByte(*at)) {
      escaped.push_back(*at);
      continue;
    }
    const unsigned char byte = static_cast<unsigned char>(*at);
    escaped.append("\\x").push_back(kDigits[byte >> 4]);
    escaped.push_back(kDigits[byte & 0xf]);
  }
  text->swap(escaped);
}

void WriteLogText(const std::string& text) {
  LogSink& sink = Sink();
  std::unique_lock<std::mutex> lock(sink.mutex);
  if (sink.file_mode) {
    WriteToLogFile(sink, text);
    return;
  }
  // The mutex is released before the write, so a slow terminal does not hold up threads that need
  // the sink.
  lock.unlock();
  WriteToStderr(text);
}

}  // namespace

int SeverityToLevel(const std::string& severity) {
  if (severity == "WARNING") return 1;
  if (severity == "ERROR" || severity == "DFATAL") return 2;
  if (severity == "FATAL") return 3;
  // Unknown names rank as INFO.
  return 0;
}

std::string LevelToSeverity(int level) {
  switch (level) {
    case 1:
      return "WARNING";
    case 2:
      return "ERROR";
    case 3:
      return "FATAL";
    default:
      return "INFO";
  }
}

bool SetLogFile(const std::string& path, bool append, uint64_t max_size) {
  LogSink& sink = Sink();
  std::lock_guard<std::mutex> lock(sink.mutex);
  sink.max_size = max_size;
  CloseFile(sink);
  if (path == "/dev/tty") {
    sink.file_mode = false;
    return true;
  }
  if (OpenFile(sink, path, append)) {
    sink.file_mode = true;
    sink.file_name = path;
    return true;
  }
  sink.file_mode = false;
  return false;
}

LogMessage::LogMessage(const std::string& severity, const char* file, int line)
    : fatal_(severity == "FATAL"), severity_(severity) {
  if (SeverityToLevel(severity_) >= min_log_level.load()) {
    if (!severity_.empty()) stream_ << severity_[0];
    stream_ << file << ":" << line << "] ";
  }
}

LogMessage::~LogMessage() {
  if (SeverityToLevel(severity_) >= min_log_level.load()) {
    std::string text = stream_.str();
    EscapeControlBytes(&text);
    WriteLogText(text);
  }
  if (fatal_) std::exit(1);
}

}  // namespace tarvel
