/*
 * Drives SetFlags with hand-made argument arrays and flag files, then compares the flag variables,
 * the arguments left over and the log records. Flags are global and stay registered for the life
 * of the process, so the fixture puts the ones used here back to their defaults around each test.
 * Most tests go through Parse, which wraps one SetFlags call in a capture and returns the record
 * texts. Cases in which --help ends the process run as death tests.
 */
#include "common/tarvel/base/flag_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/tarvel/base/cpu_binding.h"
#include "common/tarvel/base/logging.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace tarvel {

// These two give the parser an int64 and a double flag to set. The macros make the variables
// flag_parser_test_int64 and flag_parser_test_double, and the descriptions come back in the usage
// listing.
DEFINE_int64(parser_test_int64, 0, "a 64-bit number");
DEFINE_double(parser_test_double, 0, "a fraction");

namespace {

using testing::RecordTexts;
using testing::StderrCapture;
using testing::TempDir;
using testing::WriteFileText;

// An argument array that SetFlags may rearrange.
class Arguments {
 public:
  // The pointers lead into the strings held by `texts_`, so that vector must not change once they
  // are taken. The count and the array are members because SetFlags receives their addresses and
  // may alter both.
  explicit Arguments(std::vector<std::string> texts) : texts_(std::move(texts)) {
    for (std::string& text : texts_) pointers_.push_back(text.data());
    count_ = static_cast<int>(pointers_.size());
    array_ = pointers_.data();
  }
  int* count() { return &count_; }
  char*** array() { return &array_; }
  // Reads through the count and array pointer that SetFlags was given, so it shows the arguments
  // as the call left them.
  std::vector<std::string> Remaining() const {
    return std::vector<std::string>(array_, array_ + count_);
  }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
  int count_;
  char** array_;
};

// Parses `texts` and returns the texts of the records it wrote.
std::vector<std::string> Parse(std::vector<std::string> texts, bool remove_flags = false) {
  Arguments arguments(std::move(texts));
  // Must exist before SetFlags runs, as the records are written during the parse.
  StderrCapture capture;
  SetFlags("usage", arguments.count(), arguments.array(), remove_flags);
  return RecordTexts(capture.Lines());
}

using Records = std::vector<std::string>;

class FlagParserTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Covers the flags that the tests below change; a test that sets another one has to add it here,
  // or its value leaks into later tests.
  static void Reset() {
    flag_v = 0;
    flag_bind_cpu = false;
    flag_shared_cores.clear();
    flag_flagfile.clear();
    flag_help = false;
    flag_parser_test_int64 = 0;
    flag_parser_test_double = 0;
  }
};

TEST_F(FlagParserTest, StopsAtTheFirstNonFlagAndRemovesWhatItConsumed) {
  Arguments arguments({"prog", "--v=3", "input.wav", "--help"});
  SetFlags("usage", arguments.count(), arguments.array(), true);
  EXPECT_EQ(flag_v, 3);
  // The parse stops at "input.wav", so the --help behind it is neither obeyed, which would end the
  // process, nor removed.
  EXPECT_FALSE(flag_help);
  EXPECT_EQ(arguments.Remaining(), (Records{"prog", "input.wav", "--help"}));

  StderrCapture capture;
  PrintCommandLine();
  // The printed line still has the removed --v=3 and ends with the argument that stopped the
  // parse.
  EXPECT_EQ(RecordTexts(capture.Lines()), Records{"prog --v=3 input.wav"});
}

TEST_F(FlagParserTest, WithoutRemovalTheArgumentsStayAndAllFlagsConsumedLeaveArgumentZero) {
  Arguments kept({"prog", "--v=1", "rest"});
  SetFlags("", kept.count(), kept.array(), false);
  EXPECT_EQ(kept.Remaining(), (Records{"prog", "--v=1", "rest"}));

  // Three dashes work like two, and a bool flag without a value becomes true. With every flag
  // removed, only the program name is left.
  Arguments consumed({"prog", "--v=2", "---bind_cpu"});
  SetFlags("", consumed.count(), consumed.array(), true);
  EXPECT_EQ(consumed.Remaining(), Records{"prog"});
  EXPECT_EQ(flag_v, 2);
  EXPECT_TRUE(flag_bind_cpu);

  // A lone dash is not a flag, so it ends the parse: --v=4 stays in the array and flag_v keeps the
  // 2 from the call before.
  Arguments dash({"prog", "-", "--v=4"});
  SetFlags("", dash.count(), dash.array(), true);
  EXPECT_EQ(dash.Remaining(), (Records{"prog", "-", "--v=4"}));
  EXPECT_EQ(flag_v, 2);
}

TEST_F(FlagParserTest, ValuesByType) {
  struct Case {
    const char* argument;
    const char* warning;  // empty when the argument is accepted
    int32_t v_after;      // flag_v starts at 7
  };
  // Numbers follow the C prefixes: 0x10 is 16 and 010 is octal 8. A bad option can still store a
  // value: 12abc leaves 12, and -v without a value leaves 0. Numbers outside the 32-bit range,
  // such as -2147483649, one below the smallest, leave the 7 untouched.
  const Case cases[] = {
      {"--v=0x10", "", 16},
      {"--v=010", "", 8},
      {"--v=12abc", "SetFlags: Bad option: --v=12abc", 12},
      {"-v", "SetFlags: Bad option: -v", 0},
      {"--v=4294967296", "SetFlags: Bad option: --v=4294967296", 7},
      {"--v=-2147483649", "SetFlags: Bad option: --v=-2147483649", 7},
      {"--bind_cpu=yes", "SetFlags: Bad option: --bind_cpu=yes", 7},
      {"--no_such_flag=1", "SetFlags: Bad option: --no_such_flag=1", 7},
      {"--", "SetFlags: Bad option: --", 7},
  };
  for (const Case& c : cases) {
    flag_v = 7;
    Records expected;
    if (*c.warning != '\0') expected.push_back(c.warning);
    EXPECT_EQ(Parse({"prog", c.argument}), expected) << c.argument;
    EXPECT_EQ(flag_v, c.v_after) << c.argument;
  }
  // The refused --bind_cpu=yes must not have switched the flag on.
  EXPECT_FALSE(flag_bind_cpu);
}

TEST_F(FlagParserTest, EveryTypeIsReachedAndParsingGoesOnAfterABadOption) {
  // The unknown --bad stands in the middle, so the values after it show that a bad option is
  // reported and skipped, without ending the parse as a non-flag would.
  Records records = Parse({"prog", "--bind_cpu", "--shared_cores=1,,3", "--bad", "--v=2",
                           "--parser_test_int64=-0x10", "--parser_test_double=2.5"});
  EXPECT_EQ(records, Records{"SetFlags: Bad option: --bad"});
  EXPECT_TRUE(flag_bind_cpu);
  EXPECT_EQ(flag_shared_cores, "1,,3");
  EXPECT_EQ(flag_v, 2);
  EXPECT_EQ(flag_parser_test_int64, -16);
  // 2.5 has an exact binary form, so comparing for equality is sound.
  EXPECT_EQ(flag_parser_test_double, 2.5);

  // An empty value is valid for a text flag and clears it, whereas leaving the flag out would keep
  // "1,,3".
  Parse({"prog", "--bind_cpu=false", "--shared_cores="});
  EXPECT_FALSE(flag_bind_cpu);
  EXPECT_EQ(flag_shared_cores, "");
}

// The registries keep every flag for the life of the process, so the
// variables are static.
bool two_types_as_bool = false;
int32_t two_types_as_int32 = 0;

TEST_F(FlagParserTest, BoolRegistryWinsForANameUnderTwoTypes) {
  bool& as_bool = two_types_as_bool;
  int32_t& as_int32 = two_types_as_int32;
  as_bool = false;
  as_int32 = 0;
  FlagRegisterer<bool> bool_flag("parser_test_two_types",
                                 FlagDescription<bool>{&as_bool, "", "bool", false});
  FlagRegisterer<int32_t> int32_flag("parser_test_two_types",
                                     FlagDescription<int32_t>{&as_int32, "", "int32", 0});
  // "1" is a valid bool, so the bool flag takes it and the int32 flag never sees it. "5" is not,
  // so it falls through to the int32 flag, and neither leaves a warning.
  EXPECT_EQ(Parse({"prog", "--parser_test_two_types=1", "--parser_test_two_types=5"}), Records{});
  EXPECT_TRUE(as_bool);
  EXPECT_EQ(as_int32, 5);
}

TEST_F(FlagParserTest, FlagFileLinesAreFlagsUpToTheFirstOther) {
  TempDir dir;
  std::string path = dir.File("flags");
  // The empty line is passed over, while "not a flag" ends the file, so --bind_cpu after it is not
  // reached.
  WriteFileText(path, "--v=2\n\n--shared_cores=0,1\r\n--v=5\r\nnot a flag\n--bind_cpu\n");
  Records records = Parse({"prog", "--flagfile=" + path, "--parser_test_int64=9"});
  // The carriage return stays in a text value and spoils a number; the log
  // writes it escaped.
  EXPECT_EQ(records, Records{"SetFlags: Bad option: --v=5\\x0d"});
  // The spoiled number is reported, yet its leading digits are stored, as with 12abc: 5 replaces
  // the 2 from the first line.
  EXPECT_EQ(flag_v, 5);
  EXPECT_EQ(flag_shared_cores, "0,1\r");
  EXPECT_FALSE(flag_bind_cpu);
  // The arguments after the file are parsed after it.
  EXPECT_EQ(flag_parser_test_int64, 9);
}

TEST_F(FlagParserTest, MissingFlagFileChangesNothing) {
  TempDir dir;
  std::string path = dir.File("missing");
  flag_v = 3;
  EXPECT_EQ(Parse({"prog", "--flagfile=" + path}), Records{"File NOT exist:" + path});
  EXPECT_EQ(flag_v, 3);
  // An empty file name means no flag file, so nothing is read and nothing is logged.
  EXPECT_EQ(Parse({"prog", "--flagfile="}), Records{});
}

TEST_F(FlagParserTest, FlagFilesNamingThemselvesStop) {
  TempDir dir;
  std::string self = dir.File("self");
  // Only the line that names the file again is skipped. --v=1 comes after it and must still take
  // effect.
  WriteFileText(self, "--parser_test_int64=1\n--flagfile=" + self + "\n--v=1\n");
  EXPECT_EQ(Parse({"prog", "--flagfile=" + self}),
            Records{"ReadFlagsFromFile: flag file already being read, skipped: " + self});
  EXPECT_EQ(flag_parser_test_int64, 1);
  EXPECT_EQ(flag_v, 1);

  // The cycle runs through two files: a names b, and b names a while a is still being read. The
  // check therefore has to cover every file that is open at that moment, not just the innermost
  // one.
  std::string a = dir.File("a");
  std::string b = dir.File("b");
  WriteFileText(a, "--flagfile=" + b + "\n");
  WriteFileText(b, "--v=4\n--flagfile=" + a + "\n");
  EXPECT_EQ(Parse({"prog", "--flagfile=" + a}),
            Records{"ReadFlagsFromFile: flag file already being read, skipped: " + a});
  EXPECT_EQ(flag_v, 4);
}

// Each file is read once however many of its lines name it again.
TEST_F(FlagParserTest, AFileNamingItselfOnManyLinesIsReadOnce) {
  TempDir dir;
  std::string self = dir.File("self");
  std::string text;
  // Ten lines must give ten skip records and no more; reading the file again for each line would
  // multiply them at every level.
  for (int line = 0; line < 10; ++line) text += "--flagfile=" + self + "\n";
  WriteFileText(self, text);
  EXPECT_EQ(Parse({"prog", "--flagfile=" + self}),
            Records(10, "ReadFlagsFromFile: flag file already being read, skipped: " + self));
}

// A chain of distinct files still stops at ten deep.
TEST_F(FlagParserTest, FlagFilesNestMostTenDeep) {
  TempDir dir;
  // File number n sets v to n % 5 and then names file n + 1. The tenth gives 0 and the eleventh
  // would give 1, so a final 0 shows that the tenth was read and the eleventh was not. The last
  // file names a twelfth that does not exist and must not be reached.
  for (int level = 1; level <= 11; ++level) {
    WriteFileText(dir.File("f" + std::to_string(level)),
                  "--v=" + std::to_string(level % 5) +
                      "\n--flagfile=" + dir.File("f" + std::to_string(level + 1)) + "\n");
  }
  EXPECT_EQ(
      Parse({"prog", "--flagfile=" + dir.File("f1")}),
      Records{"ReadFlagsFromFile: flag files nested too deeply, skipped: " + dir.File("f11")});
  EXPECT_EQ(flag_v, 0);  // level 10
}

// The records that PrintFlagsUsage writes, whole, one per entry.
std::vector<std::string> UsageRecords(const std::string& all) {
  // The texts contain line feeds, so records cannot be split by line. One begins after "] " and
  // runs up to a line feed followed by the "I" that opens the next: "I] a\n\nI] b\n" gives "a\n\n"
  // and "b\n". This relies on no line within a text beginning with "I".
  std::vector<std::string> records;
  size_t start = all.find("] ");
  while (start != std::string::npos) {
    size_t next = all.find("\nI", start);
    size_t end = next == std::string::npos ? all.size() : next + 1;
    records.push_back(all.substr(start + 2, end - start - 2));
    start = next == std::string::npos ? next : all.find("] ", next);
  }
  return records;
}

TEST_F(FlagParserTest, UsageListsTheUsageTextThenEveryRegistry) {
  Parse({"prog"});  // "usage" becomes the usage text
  StderrCapture capture;
  PrintFlagsUsage();
  // Stop hands over the captured output as one raw string, line feeds included, which is what
  // UsageRecords takes apart.
  std::vector<std::string> records = UsageRecords(capture.Stop());
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0], "usage\n\n");
  EXPECT_EQ(records[1], "  Flags Description:\n\n");
  // The index of a record that matches in full, or -1. A missing record also breaks the chain of
  // comparisons below, since -1 cannot be greater than the position before it.
  auto position = [&](const std::string& record) {
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i] == record) return static_cast<int>(i);
    }
    return -1;
  };
  int bind_cpu =
      position("    --bind_cpu: type = bool, default = 0\n      if true, call setaffinity\n\n");
  int help = position("    --help: type = bool, default = 0\n      show usage information\n\n");
  int flagfile =
      position("    --flagfile: type = string, default = \"\"\n      load flags from file.\n\n");
  int shared_cores = position(
      "    --shared_cores: type = string, default = \"\"\n      the shared cpus, split by ,\n\n");
  int stacksize = position(
      "    --default_thread_stacksize: type = int32, default = 2097152\n"
      "      default stack size for thread\n\n");
  int v = position("    --v: type = int32, default = 0\n      verbose level\n\n");
  int int64 =
      position("    --parser_test_int64: type = int64, default = 0\n      a 64-bit number\n\n");
  int fraction =
      position("    --parser_test_double: type = double, default = 0\n      a fraction\n\n");
  // The flags begin right after the two heading records, at index 2. They are grouped by type in
  // the order bool, string, int32, int64, double, and the names checked within one type are in
  // alphabetical order.
  EXPECT_EQ(bind_cpu, 2);
  EXPECT_LT(bind_cpu, help);
  EXPECT_LT(help, flagfile);
  EXPECT_LT(flagfile, shared_cores);
  EXPECT_LT(shared_cores, stacksize);
  EXPECT_LT(stacksize, v);
  EXPECT_LT(v, int64);
  EXPECT_LT(int64, fraction);
}

using FlagParserDeathTest = FlagParserTest;

// The alias gives these tests a suite name ending in DeathTest, which GoogleTest runs ahead of
// ordinary suites. The pattern asks for the usage text first and the flag list after it.
TEST_F(FlagParserDeathTest, HelpPrintsTheUsageAndExitsWithCodeOne) {
  EXPECT_EXIT(
      {
        Arguments arguments({"prog", "--help"});
        SetFlags("usage", arguments.count(), arguments.array(), false);
      },
      ::testing::ExitedWithCode(1), "\\] usage\n\n.*\\]   Flags Description:\n");
}

TEST_F(FlagParserDeathTest, HelpInAFlagFileEndsTheInnerParse) {
  TempDir dir;
  std::string path = dir.File("flags");
  WriteFileText(path, "--v=2\n--help\n");
  // The process ends in the parse of the file, before the outer call is done. The pattern
  // therefore expects an empty usage record in place of the "usage" passed to that call, with the
  // flag heading on the very next record.
  EXPECT_EXIT(
      {
        Arguments arguments({"prog", "--flagfile=" + path});
        SetFlags("usage", arguments.count(), arguments.array(), false);
      },
      ::testing::ExitedWithCode(1), "\\] \n\n[^\n]*\\]   Flags Description:\n");
}

}  // namespace
}  // namespace tarvel
