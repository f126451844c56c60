/*
 * Runs the logger through its process-wide settings (log file, min_log_level, flag_v) and compares
 * the exact bytes that reach standard error or a file in a temporary directory. A record reads as
 * severity letter, file, colon, line, "] ", text and a newline, so "If:1] a" with its newline
 * takes 8 bytes, and the size-cap tests count on that. Tests that end the process do so in a child
 * made by EXPECT_EXIT, and settings changed there do not reach the parent.
 */
#include "common/tarvel/base/logging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace {

using testing::ReadFileText;
using testing::StderrCapture;
using testing::TempDir;
using testing::WriteFileText;

// The settings are global, so they are put back both before and after each test; a test that fails
// halfway cannot pass its log file or level on to the next.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    SetLogFile("/dev/tty", false, kDefaultMaxLogSize);
    min_log_level = 0;
    flag_v = 0;
  }
};

// The temporary LogMessage is destroyed at the end of the statement, so the record is finished
// when Record returns. Passing file and line by hand keeps the expected text independent of where
// the call stands.
void Record(const char* severity, const char* file, int line, const std::string& text) {
  LogMessage(severity, file, line).stream() << text;
}

TEST_F(LoggingTest, RecordGoesToStandardErrorAsOneLine) {
  StderrCapture capture;
  Record("INFO", "src/a", 7, "x");
  EXPECT_EQ(capture.Stop(), "Isrc/a:7] x\n");
}

// The letter comes from the severity's name, not its level: DFATAL shares level 2 with ERROR yet
// prints D, and the unknown NOTICE still prints N.
TEST_F(LoggingTest, LineLetterIsFirstCharacterOfSeverity) {
  StderrCapture capture;
  Record("WARNING", "x/y/file", 45, "disk full");
  Record("ERROR", "f", 1, "e");
  Record("DFATAL", "f", 2, "d");
  Record("NOTICE", "f", 3, "n");
  EXPECT_EQ(capture.Stop(), "Wx/y/file:45] disk full\nEf:1] e\nDf:2] d\nNf:3] n\n");
}

// The two mappings are not inverses: DFATAL becomes 2, and 2 becomes ERROR. Names match by case,
// and both unknown names and unknown levels fall back to INFO and its level 0.
TEST_F(LoggingTest, SeverityLevels) {
  EXPECT_EQ(SeverityToLevel("INFO"), 0);
  EXPECT_EQ(SeverityToLevel("WARNING"), 1);
  EXPECT_EQ(SeverityToLevel("ERROR"), 2);
  EXPECT_EQ(SeverityToLevel("DFATAL"), 2);
  EXPECT_EQ(SeverityToLevel("FATAL"), 3);
  EXPECT_EQ(SeverityToLevel("NOTICE"), 0);
  EXPECT_EQ(SeverityToLevel("error"), 0);
  EXPECT_EQ(LevelToSeverity(1), "WARNING");
  EXPECT_EQ(LevelToSeverity(2), "ERROR");
  EXPECT_EQ(LevelToSeverity(3), "FATAL");
  EXPECT_EQ(LevelToSeverity(0), "INFO");
  EXPECT_EQ(LevelToSeverity(7), "INFO");
}

TEST_F(LoggingTest, RecordsBelowMinimumLevelAreDropped) {
  // The minimum is inclusive, so with 2 both ERROR and DFATAL pass while WARNING at 1 is dropped.
  min_log_level = 2;
  StderrCapture capture;
  Record("INFO", "f", 1, "i");
  Record("WARNING", "f", 2, "w");
  Record("ERROR", "f", 3, "e");
  Record("DFATAL", "f", 4, "d");
  EXPECT_EQ(capture.Stop(), "Ef:3] e\nDf:4] d\n");
}

// Text from outside (a server's transcript) must not reach a terminal or a
// log file with control bytes in it: an escape sequence there retitles or
// clears the terminal, or makes it type a reply into the program's input.
TEST_F(LoggingTest, ControlBytesAreWrittenEscapedToStandardErrorAndTheFile) {
  const std::string text =
      "title \x1b]0;owned\x07 cr\r del\x7f tab\t line\n"
      "\xe4\xbd\xa0\xe5\xa5\xbd caf\xc3\xa9 \x01\x1f\x1b[2J";
  // Tab, newline and UTF-8 bytes pass unchanged, while the other control bytes and 0x7f turn into
  // a backslash, an x and two hex digits. The doubled backslashes here stand for that one written
  // backslash.
  const std::string written =
      "If:9] title \\x1b]0;owned\\x07 cr\\x0d del\\x7f tab\t line\n"
      "\xe4\xbd\xa0\xe5\xa5\xbd caf\xc3\xa9 \\x01\\x1f\\x1b[2J\n";
  StderrCapture capture;
  Record("INFO", "f", 9, text);
  EXPECT_EQ(capture.Stop(), written);

  TempDir dir;
  ASSERT_TRUE(SetLogFile(dir.File("log"), false, 1000));
  Record("INFO", "f", 9, text);
  Record("INFO", "f", 10, "plain text stays");
  // Leaving the file before reading it keeps the comparison independent of records still held in a
  // buffer.
  ASSERT_TRUE(SetLogFile("/dev/tty", true, kDefaultMaxLogSize));
  EXPECT_EQ(ReadFileText(dir.File("log")), written + "If:10] plain text stays\n");
}

TEST_F(LoggingTest, LogMacroNamesTheCallSite) {
  StderrCapture capture;
  // Must stay directly above the LOG line, since the expected line number is this one plus one.
  int line = __LINE__ + 1;
  LOG(WARNING) << "value " << 42;
  EXPECT_EQ(capture.Stop(),
            "W" + std::string(__FILE__) + ":" + std::to_string(line) + "] value 42\n");
}

TEST_F(LoggingTest, VlogWritesOnlyWhenVerboseLevelIsReached) {
  // Counts how often the streamed operand is evaluated: a VLOG that is switched off must skip its
  // operands, not just discard their text.
  int evaluated = 0;
  auto count = [&] { return ++evaluated; };
  flag_v = 1;
  {
    StderrCapture capture;
    VLOG(2) << "hidden " << count();
    EXPECT_EQ(capture.Stop(), "");
    EXPECT_EQ(evaluated, 0);
  }
  flag_v = 2;
  StderrCapture capture;
  VLOG(2) << "shown";
  std::string text = capture.Stop();
  EXPECT_EQ(text.substr(0, 1), "I");
  EXPECT_NE(text.find("] shown\n"), std::string::npos);
}

TEST_F(LoggingTest, CheckThatHoldsEvaluatesNothing) {
  int evaluated = 0;
  StderrCapture capture;
  CHECK(1 + 1 == 2) << ++evaluated;
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(evaluated, 0);
}

TEST_F(LoggingTest, DevTtyMeansStandardErrorAndSetsCap) {
  TempDir dir;
  ASSERT_TRUE(SetLogFile(dir.File("log"), true, 1000));
  // The first record belongs to the file and the second to standard error; the file must still
  // hold just the first after the switch.
  Record("INFO", "f", 1, "to file");
  ASSERT_TRUE(SetLogFile("/dev/tty", true, 100));
  StderrCapture capture;
  Record("INFO", "f", 2, "to stderr");
  EXPECT_EQ(capture.Stop(), "If:2] to stderr\n");
  EXPECT_EQ(ReadFileText(dir.File("log")), "If:1] to file\n");
}

TEST_F(LoggingTest, UnopenableFileKeepsStandardError) {
  TempDir dir;
  // The parent folder does not exist, so opening fails; the call reports it and the earlier
  // destination stays in use.
  EXPECT_FALSE(SetLogFile(dir.File("missing/log"), true, 1000));
  StderrCapture capture;
  Record("INFO", "f", 1, "still here");
  EXPECT_EQ(capture.Stop(), "If:1] still here\n");
}

TEST_F(LoggingTest, AppendKeepsContentAndTruncateEmptiesIt) {
  TempDir dir;
  std::string path = dir.File("log");
  WriteFileText(path, "old\n");
  // The second argument chooses between appending (true) and emptying the file on opening (false).
  ASSERT_TRUE(SetLogFile(path, true, 1000));
  Record("INFO", "f", 1, "a");
  ASSERT_TRUE(SetLogFile("/dev/tty", true, 1000));
  EXPECT_EQ(ReadFileText(path), "old\nIf:1] a\n");

  ASSERT_TRUE(SetLogFile(path, false, 1000));
  Record("INFO", "f", 2, "b");
  ASSERT_TRUE(SetLogFile("/dev/tty", true, 1000));
  EXPECT_EQ(ReadFileText(path), "If:2] b\n");
}

TEST_F(LoggingTest, RecordFillingTheCapExactlyIsAppendedThenNextRotates) {
  TempDir dir;
  std::string path = dir.File("log");
  std::string ninety(89, 'x');
  // These 90 bytes were there before the logger opened the file and must count toward the cap. The
  // second record's 8 bytes would make 108, over 100, so the file moves to ".old" first, replacing
  // what was there.
  WriteFileText(path, ninety + "\n");
  WriteFileText(path + ".old", "older\n");
  ASSERT_TRUE(SetLogFile(path, true, 100));
  Record("INFO", "f", 1, "abc");  // "If:1] abc" is 9 characters: 90 + 9 + 1 = 100
  Record("INFO", "f", 2, "n");
  ASSERT_TRUE(SetLogFile("/dev/tty", true, kDefaultMaxLogSize));
  EXPECT_EQ(ReadFileText(path + ".old"), ninety + "\nIf:1] abc\n");
  EXPECT_EQ(ReadFileText(path), "If:2] n\n");
}

TEST_F(LoggingTest, OversizedRecordIsWrittenWholeAfterRotation) {
  TempDir dir;
  std::string path = dir.File("log");
  // With a cap of 20, the 8 bytes of the first record plus the 57 of the second force a rotation,
  // and the long record then goes uncut into the empty file. The third record rotates again, so
  // ".old" ends up with the long record and the first one is gone.
  ASSERT_TRUE(SetLogFile(path, false, 20));
  Record("INFO", "f", 1, "a");
  std::string big(50, 'b');
  Record("INFO", "f", 2, big);
  EXPECT_EQ(ReadFileText(path + ".old"), "If:1] a\n");
  Record("INFO", "f", 3, "c");
  ASSERT_TRUE(SetLogFile("/dev/tty", true, kDefaultMaxLogSize));
  EXPECT_EQ(ReadFileText(path + ".old"), "If:2] " + big + "\n");
  EXPECT_EQ(ReadFileText(path), "If:3] c\n");
}

TEST_F(LoggingTest, FailedRotationTruncatesAndGoesOn) {
  TempDir dir;
  std::string path = dir.File("log");
  ASSERT_EQ(::mkdir((path + ".old").c_str(), 0700), 0);  // the rename cannot replace a folder
  // The records take 12, 13 and 12 bytes, so both the second and the third would pass 20 (12 + 13
  // = 25, 13 + 12 = 25). Each time the rename fails and the file is emptied instead, leaving the
  // last record alone.
  ASSERT_TRUE(SetLogFile(path, false, 20));
  Record("INFO", "f", 1, "first");
  Record("INFO", "f", 2, "second");
  Record("INFO", "f", 3, "third");
  ASSERT_TRUE(SetLogFile("/dev/tty", true, kDefaultMaxLogSize));
  EXPECT_EQ(ReadFileText(path), "If:3] third\n");
}

using LoggingDeathTest = LoggingTest;

TEST_F(LoggingDeathTest, FatalIsWrittenAndExitsWithCodeOne) {
  EXPECT_EXIT(Record("FATAL", "src/c", 3, "boom"), ::testing::ExitedWithCode(1),
              "Fsrc/c:3\\] boom");
}

// The level 4 lies above FATAL's 3, so the record is dropped, and "^$" demands that the child
// prints nothing; the exit must not depend on the record being written.
TEST_F(LoggingDeathTest, FatalBelowMinimumLevelStillExits) {
  EXPECT_EXIT(
      {
        min_log_level = 4;
        Record("FATAL", "src/c", 3, "quiet");
      },
      ::testing::ExitedWithCode(1), "^$");
}

// Defined at the end of the file after a #line directive that makes its line number 12. Adding or
// removing a line between the directive and the definition changes that number and breaks the
// expected message.
void FailingCheck();

TEST_F(LoggingDeathTest, FailedCheckRunsLineNumberIntoMessage) {
  // The streamed "m" follows the line number with no separator, hence "12m".
  EXPECT_EXIT(FailingCheck(), ::testing::ExitedWithCode(1),
              "Fsrc/b:12\\] Check failed at src/b:12m\n");
}

TEST_F(LoggingDeathTest, FileIsFlushedWhenTheProcessExits) {
  TempDir dir;
  std::string path = dir.File("log");
  // The child never switches away from the file, so both records have to reach the disk on the
  // FATAL exit path itself. The parent owns the directory and reads the file after the child has
  // ended.
  EXPECT_EXIT(
      {
        SetLogFile(path, false, kDefaultMaxLogSize);
        Record("INFO", "f", 1, "kept");
        Record("FATAL", "f", 2, "last");
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadFileText(path), "If:1] kept\nFf:2] last\n");
}

}  // namespace
}  // namespace tarvel

// The failing check names this file and line as the system's own call sites do.
#line 10 "src/b"
namespace tarvel {
namespace {
void FailingCheck() { CHECK(false) << "m"; }  // line 12 of src/b
}  // namespace
}  // namespace tarvel
