/*
 * Pins the text and the effect of the error reporting layer: how source paths, function signatures
 * and the program name are shortened into a message header, and what happens once a report is
 * complete. Warnings and other notices are only written, errors are written and thrown, and a
 * failed assertion ends the process. The program name is state shared by the whole process, so
 * headers depend on the last name set.
 */
#include "common/tarvel/util/kaldi_error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/support/error_text.h"
#include "tests/support/log_capture.h"

namespace kaldi {
namespace {

using tarvel::testing::ErrorOf;
using tarvel::testing::StderrCapture;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// With two or more slashes, what follows the second last one is kept; with fewer, the path stays
// whole. Backslashes do not separate here.
TEST(KaldiErrorTest, ShortSourceNameKeepsTheLastDirectory) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"a/b/c", "b/c"},       {"b/c", "b/c"}, {"c", "c"}, {"/x/y/util/io.cc", "util/io.cc"},
      {"a\\b\\c", "a\\b\\c"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ShortSourceName(c.path), c.expected) << c.path;
}

TEST(KaldiErrorTest, QualifiedFunctionNameDropsReturnTypeAndParameters) {
  EXPECT_EQ(QualifiedFunctionName("bool kaldi::Output::Open(const string&, bool, bool)"),
            "kaldi::Output::Open");
  EXPECT_EQ(QualifiedFunctionName("kaldi::Output::~Output()"), "kaldi::Output::~Output");
  // The return type has a space and a comma inside its template arguments, so cutting at the first
  // space would give the wrong name.
  EXPECT_EQ(QualifiedFunctionName("std::map<int, int> kaldi::F(int) [with T = int]"), "kaldi::F");
}

// Headers elsewhere are compared against CurrentProgramName(), which other
// tests in this program may have set.
TEST(KaldiErrorTest, ErrorHeaderCarriesTheProgramName) {
  SetProgramName("/usr/bin/prog");
  EXPECT_EQ(CurrentProgramName(), "prog:");
  // Unlike source paths, program names are cut at backslashes too; the extension stays.
  SetProgramName("C:\\tools\\prog.exe");
  EXPECT_EQ(CurrentProgramName(), "prog.exe:");
  SetProgramName("prog");
  StderrCapture capture;
  // The report throws when the temporary is destroyed at the end of the statement, so the streamed
  // text is already part of the message.
  EXPECT_EQ(ErrorOf([] {
              ErrorReport("kaldi::Output::Open", "/src/util/kaldi_io.cc", 12).stream() << "bad";
            }),
            "ERROR (prog:kaldi::Output::Open():util/kaldi_io.cc:12) bad");
}

TEST(KaldiErrorTest, HeadersOfEveryKind) {
  StderrCapture capture;
  WarningReport("f", "d/x.cc", 1).stream() << "w";
  InfoReport("f", "d/x.cc", 2).stream() << "i";
  // The third argument is the line and the fourth the level shown in brackets.
  VerboseReport("f", "d/x.cc", 3, 2).stream() << "v";
  std::string prefix = CurrentProgramName();
  EXPECT_EQ(capture.Stop(), "WARNING (" + prefix + "f():d/x.cc:1) w\nLOG (" + prefix +
                                "f():d/x.cc:2) i\nVLOG[2] (" + prefix + "f():d/x.cc:3) v\n");
}

TEST(KaldiErrorTest, ErrorMacroNamesTheFunctionAndWritesTheLine) {
  StderrCapture capture;
  std::string what = ErrorOf([] { KALDI_ERR << "value " << 5; });
  EXPECT_THAT(what, StartsWith("ERROR (" + CurrentProgramName() + "kaldi::"));
  // The line number is left out so that editing this file does not break the test.
  EXPECT_THAT(what, HasSubstr("():util/kaldi_error_test.cc:"));
  EXPECT_THAT(what, ::testing::EndsWith(") value 5"));
  EXPECT_EQ(capture.Stop(), what + "\n");
}

// Reports an error from its destructor, which runs while another exception
// propagates.
struct ErrorWhileUnwinding {
  // Destructors are noexcept by default, so an exception leaving this one would terminate the
  // program.
  ~ErrorWhileUnwinding() { KALDI_ERR << "during unwinding"; }
};

TEST(KaldiErrorTest, ErrorWhileUnwindingOnlyWrites) {
  StderrCapture capture;
  std::string what;
  try {
    // The guard must exist before the throw, so that its destructor runs on the way to the
    // handler.
    ErrorWhileUnwinding guard;
    throw std::logic_error("first");
  } catch (const std::exception& e) {
    what = e.what();
  }
  EXPECT_EQ(what, "first");
  EXPECT_THAT(capture.Stop(), HasSubstr(") during unwinding\n"));
}

TEST(KaldiErrorDeathTest, AssertFailureWritesAndAborts) {
  // The pattern is matched against what the dying child process writes to standard error.
  EXPECT_DEATH(AssertFailureReport("kaldi::F", "/a/util/x.cc", 7, "n > 0"),
               "KALDI_ASSERT: at .*kaldi::F:util/x.cc:7, failed: n > 0");
}

}  // namespace
}  // namespace kaldi
