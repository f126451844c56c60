/*
 * Small helpers that print a character, pause the calling thread and test whether a path can be
 * read as a stream.
 */
#include "common/tarvel/util/kaldi_utils.h"

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>

namespace kaldi {

std::string CharToText(char c) {
  char buffer[20];
  if (std::isprint(static_cast<unsigned char>(c))) {
    std::snprintf(buffer, sizeof(buffer), "'%c'", c);
  } else {
    // Byte 0xFF gives [character -1] even where plain char is unsigned.
    std::snprintf(buffer, sizeof(buffer), "[character %d]",
                  static_cast<int>(static_cast<signed char>(c)));
  }
  return buffer;
}

void SleepSeconds(float seconds) {
  double milliseconds = seconds * 1000.0;
  // The negated test also returns for NaN, whose conversion to int below would be undefined.
  if (!(milliseconds >= 1)) return;
  if (milliseconds > INT_MAX) milliseconds = INT_MAX;
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(milliseconds)));
}

bool IsReadableAsStream(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return false;
  return S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode);
}

}  // namespace kaldi
