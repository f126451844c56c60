/*
 * Checks reading, writing, mapping, renaming and removing files, and replacing one atomically, on
 * real files in a temporary directory. Output arguments often hold a marker text beforehand, which
 * shows whether a call appends, replaces or leaves them alone. Failures are provoked by real
 * conditions: missing paths, the /dev/full device and a file size limit. Calls that end the
 * process or lower its limits run inside EXPECT_EXIT, which keeps them in a child process.
 */
#include "common/tarvel/base/file_util.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/tarvel/base/dir_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace {

using testing::ReadFileText;
using testing::RecordTexts;
using testing::StderrCapture;
using testing::TempDir;
using testing::WriteFileText;
using Texts = std::vector<std::string>;

TEST(FileUtilTest, WriteThenReadGivesTheBytesBack) {
  TempDir dir;
  std::string path = dir.File("data");
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  // The round trip must keep all three bytes.
  std::string content("a\0b", 3);
  content += std::string(200000, 'z');  // several read blocks
  ASSERT_TRUE(WriteStringToFile(content, path));
  // ReadFileToString appends to its output, so the marker stays in front; ReadFileMapped below
  // replaces what was there.
  std::string read = "kept:";
  ASSERT_TRUE(ReadFileToString(path, &read));
  EXPECT_EQ(read, "kept:" + content);

  std::string mapped = "replaced";
  ASSERT_TRUE(ReadFileMapped(path, &mapped));
  EXPECT_EQ(mapped, content);

  int64_t size = 0;
  ASSERT_TRUE(FileSize(path, &size));
  EXPECT_EQ(size, static_cast<int64_t>(content.size()));

  // Writing a shorter text over a long file must cut it, leaving no tail of the old content.
  ASSERT_TRUE(WriteStringToFile("short", path));
  EXPECT_EQ(ReadFileText(path), "short");
}

TEST(FileUtilTest, ExistsRenameAndRemove) {
  TempDir dir;
  std::string from = dir.File("from");
  std::string to = dir.File("to");
  EXPECT_TRUE(FileExists(dir.path()));
  EXPECT_FALSE(FileExists(from));
  WriteFileText(from, "x");
  EXPECT_TRUE(FileExists(from));
  EXPECT_TRUE(RenameFile(from, to));
  EXPECT_FALSE(FileExists(from));
  EXPECT_TRUE(RemoveFile(to));
  EXPECT_FALSE(FileExists(to));
  EXPECT_FALSE(RemoveFile(to));
  EXPECT_FALSE(RenameFile(from, to));
}

TEST(FileUtilTest, MissingFileRecords) {
  TempDir dir;
  std::string path = dir.File("missing");
  StderrCapture capture;
  int64_t size = 7;
  // A failed call leaves its output as it was: the size stays 7, and the lines below keep their
  // one entry.
  EXPECT_FALSE(FileSize(path, &size));
  EXPECT_EQ(size, 7);
  std::string content;
  EXPECT_FALSE(ReadFileToString(path, &content));
  EXPECT_FALSE(ReadFileMapped(path, &content));
  Texts lines = {"kept"};
  EXPECT_FALSE(ReadLines(path, &lines));
  EXPECT_EQ(lines, Texts{"kept"});
  EXPECT_FALSE(WriteStringToFile("x", dir.File("no/such/dir")));
  // No record names the path of the failed write, which is reported by the result alone. The texts
  // differ down to the space before the colon, so they are compared whole.
  EXPECT_EQ(
      RecordTexts(capture.Lines()),
      (Texts{"File NOT exist : " + path, "File NOT exist : " + path,
             "Failed opening " + path + ": No such file or directory", "File NOT exist:" + path}));
}

TEST(FileUtilTest, EmptyFileCannotBeMapped) {
  TempDir dir;
  std::string path = dir.File("empty");
  // mmap refuses a length of zero, so an empty file is a failure for ReadFileMapped and the output
  // keeps its old text.
  WriteFileText(path, "");
  std::string content = "kept";
  StderrCapture capture;
  EXPECT_FALSE(ReadFileMapped(path, &content));
  Texts texts = RecordTexts(capture.Lines());
  ASSERT_EQ(texts.size(), 1u);
  // Only the start is compared, because the system's own reason follows it. The ASSERT above
  // guards the access to the first record.
  EXPECT_EQ(texts[0].rfind("Failed mmap " + path + ": ", 0), 0u) << texts[0];
  EXPECT_EQ(content, "kept");
}

TEST(FileUtilTest, ReadingADirectoryFails) {
  TempDir dir;
  std::string content;
  // A directory exists and can be opened for reading on Linux, so an existence test alone does not
  // catch this case.
  EXPECT_FALSE(ReadFileToString(dir.path(), &content));
}

TEST(ReadLinesTest, SplitsOnLineFeedsKeepingCarriageReturns) {
  TempDir dir;
  std::string path = dir.File("lines");
  // The text splits into "x\r", an empty line and "y". The empty line is dropped, the last line
  // counts without a line feed, and the stale entry is replaced.
  WriteFileText(path, "x\r\n\ny");
  Texts lines = {"stale"};
  ASSERT_TRUE(ReadLines(path, &lines));
  EXPECT_EQ(lines, (Texts{"x\r", "y"}));

  WriteFileText(path, "");
  ASSERT_TRUE(ReadLines(path, &lines));
  EXPECT_TRUE(lines.empty());
}

TEST(FileUtilDeathTest, OrDieFormsEndTheProcess) {
  TempDir dir;
  std::string missing = dir.File("missing");
  std::string content;
  EXPECT_EXIT(ReadFileOrDie(missing, &content), ::testing::ExitedWithCode(1),
              "Could not read: " + missing);
  std::string unwritable = dir.File("no/file");
  // The expected text is a regular expression, so the parentheses of the message are escaped.
  EXPECT_EXIT(WriteStringToFileOrDie("x", unwritable), ::testing::ExitedWithCode(1),
              "fopen\\(" + unwritable + ", \"wb\"\\): No such file or directory");
  // A single byte may stay in the stream's buffer until it is closed, so the error may come from
  // either call.
  EXPECT_EXIT(WriteStringToFileOrDie("x", "/dev/full"), ::testing::ExitedWithCode(1),
              "(fwrite|fclose)\\(/dev/full\\): No space left on device");
}

TEST(FileUtilTest, WriteOrDieWritesTheFile) {
  TempDir dir;
  WriteStringToFileOrDie("content", dir.File("f"));
  EXPECT_EQ(ReadFileText(dir.File("f")), "content");
}

TEST(FileUtilTest, WriteToFullDeviceFails) { EXPECT_FALSE(WriteStringToFile("x", "/dev/full")); }

// The files directly in `dir`, sorted because a listing comes in no fixed order.
Texts FilesIn(const std::string& dir) {
  Texts files;
  EXPECT_TRUE(ListFiles(dir, &files));
  std::sort(files.begin(), files.end());
  return files;
}

// The permission bits with the set-id and sticky bits, or 0 when the file cannot be examined.
mode_t ModeOf(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(AtomicWriteTest, ReplacesTheWholeFileWithAPlainFilesMode) {
  TempDir dir;
  const std::string path = dir.File("f");
  // The umask belongs to the whole process, so it is put back before the checks. Under 027 a file
  // created with 0666 gets 0640, while a replacement left with the 0600 of a private temporary
  // file would differ from the plain one.
  const mode_t saved_mask = ::umask(027);
  ASSERT_TRUE(WriteStringToFile("plain", dir.File("plain")));
  ASSERT_TRUE(WriteStringToFileAtomically("first", path));
  ASSERT_TRUE(WriteStringToFileAtomically("second", path));
  ::umask(saved_mask);
  EXPECT_EQ(ReadFileText(path), "second");
  EXPECT_EQ(ModeOf(path), ModeOf(dir.File("plain")));
  EXPECT_EQ(FilesIn(dir.path()), (Texts{path, dir.File("plain")}));  // nothing left beside
  EXPECT_FALSE(WriteStringToFileAtomically("x", dir.File("missing/f")));
}

// Two writers race to replace a file while a reader reads it: every read
// is one whole version.
TEST(AtomicWriteTest, ReadersSeeOneWholeVersionWhileWritersRace) {
  TempDir dir;
  const std::string path = dir.File("f");
  // The versions differ in both letter and length, so a mixture or a shortened read equals
  // neither.
  const std::string versions[] = {std::string(300000, 'a'), std::string(200000, 'b')};
  std::atomic<int> writing{2};
  std::atomic<int> failed_writes{0};
  std::vector<std::thread> writers;
  for (const std::string& version : versions) {
    // `version` refers to an element of the array, which outlives the threads; with a copy made by
    // the loop they would be left with a dangling reference.
    writers.emplace_back([&] {
      for (int i = 0; i < 40; ++i)
        failed_writes += WriteStringToFileAtomically(version, path) ? 0 : 1;
      writing.fetch_sub(1);
    });
  }
  int whole = 0;
  int partial = 0;
  StderrCapture quiet;  // a read before the first write finds no file
  while (writing.load() > 0) {
    std::string read;
    if (!ReadFileToString(path, &read)) continue;
    (read == versions[0] || read == versions[1] ? whole : partial) += 1;
  }
  for (std::thread& writer : writers) writer.join();
  quiet.Stop();
  EXPECT_EQ(partial, 0) << whole << " whole reads";
  EXPECT_EQ(failed_writes.load(), 0);
  EXPECT_EQ(FilesIn(dir.path()), Texts{path});
}

// A write cut short (here by a file size limit, as a full disk would) leaves
// the target as it was, or missing, and nothing beside it.
TEST(AtomicWriteDeathTest, AWriteCutShortLeavesTheTargetAsItWas) {
  TempDir dir;
  const std::string path = dir.File("f");
  // Changes the limits and the signal handling of its process and then ends it, so it may only be
  // called inside EXPECT_EXIT.
  auto write_past_the_limit = [&] {
    rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // By default SIGXFSZ ends the process. With the signal ignored, the write past 4096 bytes
    // returns an error that the function can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    // The status is turned round: 0 means that the write reported its failure. _Exit leaves at
    // once, without running destructors or exit handlers in the child.
    std::_Exit(WriteStringToFileAtomically(std::string(65536, 'x'), path) ? 1 : 0);
  };
  EXPECT_EXIT(write_past_the_limit(), ::testing::ExitedWithCode(0), "");
  // The child worked on the same directory, so the parent can see what it left behind: nothing
  // when there was no target, and only the old file below.
  EXPECT_EQ(FilesIn(dir.path()), Texts{});
  WriteFileText(path, "old");
  EXPECT_EXIT(write_past_the_limit(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(FilesIn(dir.path()), Texts{path});
  const std::string kept = ReadFileText(path);
  EXPECT_TRUE(kept == "old") << kept.size() << " bytes in place of the 3 old ones";
}

}  // namespace
}  // namespace tarvel
