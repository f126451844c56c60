/*
 * Checks that a capped read accepts regular files up to the cap, reports a refusal by its return
 * value and leaves logging to a separate call. Standard error is captured around refusals, so a
 * stray record fails the test.
 */
#include "common/tarvel/base/small_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace {

using testing::RecordTexts;
using testing::StderrCapture;
using testing::TempDir;
using testing::WriteFileText;

TEST(SmallFileTest, ReadsRegularFilesUpToTheCap) {
  TempDir dir;
  const std::string path = dir.File("f");
  // The explicit length keeps the zero byte, and 4 bytes against a cap of 4 show that the cap
  // itself is allowed.
  WriteFileText(path, std::string("a\0b\n", 4));
  std::string content = "old";
  EXPECT_EQ(ReadSmallFile(path, 4, &content), SmallFileRead::kOk);
  EXPECT_EQ(content, std::string("a\0b\n", 4));
  // An empty file is a success and clears what the last read left.
  WriteFileText(path, "");
  EXPECT_EQ(ReadSmallFile(path, 4, &content), SmallFileRead::kOk);
  EXPECT_EQ(content, "");
}

// Refusals leave the content alone and write no record of their own.
TEST(SmallFileTest, RefusesWhatIsNotASmallRegularFile) {
  TempDir dir;
  const std::string big = dir.File("big");
  WriteFileText(big, "12345");
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The cap is 4 in each case, so the 5 bytes of big are one too many.
  const std::pair<std::string, SmallFileRead> cases[] = {
      {big, SmallFileRead::kTooLarge},
      {fifo, SmallFileRead::kNotRegular},  // would block a plain open
      {dir.path(), SmallFileRead::kNotRegular},
      {dir.File("missing"), SmallFileRead::kCannotOpen},
  };
  for (const auto& c : cases) {
    std::string content = "kept";
    StderrCapture capture;
    EXPECT_EQ(ReadSmallFile(c.first, 4, &content), c.second) << c.first;
    EXPECT_EQ(capture.Stop(), "") << c.first;
    EXPECT_EQ(content, "kept") << c.first;
  }
}

// A failed open and a success give no record here, so four calls leave two.
TEST(SmallFileTest, RefusalRecords) {
  StderrCapture capture;
  LogSmallFileRefusal(SmallFileRead::kNotRegular, "/a", 4);
  LogSmallFileRefusal(SmallFileRead::kTooLarge, "/b", 4);
  LogSmallFileRefusal(SmallFileRead::kCannotOpen, "/c", 4);
  LogSmallFileRefusal(SmallFileRead::kOk, "/d", 4);
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (std::vector<std::string>{"Not a regular file: /a", "File /b is larger than 4 bytes"}));
}

}  // namespace
}  // namespace tarvel
