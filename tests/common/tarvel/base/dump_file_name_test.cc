/*
 * Checks how dump file names are formatted, and that making one creates its directory and raises a
 * counter. Names made from the current time cannot be compared with fixed text, so
 * ParseDumpFileName checks their shape and extracts the counter.
 */
#include "common/tarvel/base/dump_file_name.h"

#include <gtest/gtest.h>

#include <string>

#include "common/tarvel/base/dir_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace {

using testing::StderrCapture;
using testing::TempDir;

bool AllDigits(const std::string& text) {
  // Empty text is refused, so a name without a counter does not pass.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Checks directory + "asr.YYYYMMDDhhmmss.mmmm_N.wav" and reads N.
bool ParseDumpFileName(const std::string& name, const std::string& directory, unsigned* counter) {
  std::string expected_start = directory + "asr.";
  if (name.compare(0, expected_start.size(), expected_start) != 0) return false;
  std::string rest = name.substr(expected_start.size());  // YYYYMMDDhhmmss.mmmm_N.wav
  size_t underscore = rest.find('_');
  // In "20240305070809.0012_3.wav" the dot is at 14, the four digits at 15 to 18 and the
  // underscore at 19, so the counter starts at 20. The size check comes first to keep these
  // accesses in range.
  if (rest.size() < 20 || rest[14] != '.' || underscore != 19) return false;
  if (!AllDigits(rest.substr(0, 14)) || !AllDigits(rest.substr(15, 4))) return false;
  std::string tail = rest.substr(20);  // N.wav
  size_t dot = tail.find('.');
  if (dot == std::string::npos || tail.substr(dot) != ".wav" || !AllDigits(tail.substr(0, dot))) {
    return false;
  }
  *counter = static_cast<unsigned>(std::stoul(tail.substr(0, dot)));
  return true;
}

TEST(DumpFileNameTest, FormatsTimeMillisecondAndCounter) {
  std::tm time = {};
  // tm_year counts from 1900 and tm_mon from 0, so month 2 is March and prints as 03.
  time.tm_year = 2024 - 1900;
  time.tm_mon = 2;
  time.tm_mday = 5;
  time.tm_hour = 7;
  time.tm_min = 8;
  time.tm_sec = 9;
  EXPECT_EQ(FormatDumpFileName("p", "d/", "pcm", time, 12, 3), "d/p.20240305070809.0012_3.pcm");
}

TEST(DumpFileNameTest, CreatesTheDirectoryAndCountsUp) {
  TempDir dir;
  // The name is joined on without a separator, so the directory carries its own slash.
  std::string directory = dir.File("dumps/");
  StderrCapture capture;
  std::string first = MakeDumpFileName("asr", directory, "wav");
  std::string second = MakeDumpFileName("asr", directory, "wav");
  capture.Stop();
  EXPECT_TRUE(IsDir(dir.File("dumps")));

  unsigned first_counter = 0, second_counter = 0;
  ASSERT_TRUE(ParseDumpFileName(first, directory, &first_counter)) << first;
  ASSERT_TRUE(ParseDumpFileName(second, directory, &second_counter)) << second;
  // The first value is left open; only the step of one is checked.
  EXPECT_EQ(second_counter, first_counter + 1);
}

}  // namespace
}  // namespace tarvel
