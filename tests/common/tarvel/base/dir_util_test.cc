/*
 * Checks how directories are created, tested and listed, with real entries in a temporary
 * directory. Results are judged by the returned bool and, where the log matters, by the exact
 * record texts, so a StderrCapture has to be alive before the calls whose records it should hold.
 * A regular file standing where a directory is needed is the usual way to make a creation fail.
 * The listing tests share a fixture that builds a small tree before each of them.
 */
#include "common/tarvel/base/dir_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/tarvel/base/file_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace {

using testing::RecordTexts;
using testing::StderrCapture;
using testing::TempDir;
using testing::WriteFileText;
using Texts = std::vector<std::string>;

TEST(DirUtilTest, CreateDirMakesOneLevelWithTheMode) {
  TempDir dir;
  std::string path = dir.File("one");
  EXPECT_TRUE(CreateDir(path, 0700));
  struct stat status;
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // 0700 asks for no group or other bits, so a common umask such as 022 takes nothing away and the
  // mode can be compared exactly.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  // An existing directory is a failure here, unlike for RecursivelyCreateDir, and so is a missing
  // parent: "two" is not made on the way to "two/three".
  EXPECT_FALSE(CreateDir(path, 0700));
  EXPECT_FALSE(CreateDir(dir.File("two/three"), 0700));
}

TEST(DirUtilTest, RecursivelyCreateDirMakesMissingParents) {
  TempDir dir;
  EXPECT_TRUE(RecursivelyCreateDir(dir.File("a/b/c"), 0755));
  EXPECT_TRUE(IsDir(dir.File("a/b/c")));
  EXPECT_TRUE(RecursivelyCreateDir(dir.File("a/b/c"), 0755));  // already there
  WriteFileText(dir.File("a/file"), "x");
  EXPECT_FALSE(RecursivelyCreateDir(dir.File("a/file"), 0755));  // there, but no directory
}

// Every thread that ensures the same missing folders finds them made, by
// itself or by another thread between its look and its create.
TEST(EnsureDirectoryTest, ThreadsCreatingOneTreeAtOnceAllSucceed) {
  // The race between looking and creating is hit only by chance, so it is tried twenty times, each
  // time on a fresh tree.
  for (int round = 0; round < 20; ++round) {
    TempDir dir;
    const std::string path = dir.File("a/b/c/d");
    constexpr int kThreads = 8;
    std::atomic<int> waiting{kThreads};
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    StderrCapture quiet;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        // Each thread counts itself in and spins until the count reaches 0, so none starts
        // creating before all eight are running.
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        if (EnsureDirectory(path, 0755)) succeeded.fetch_add(1);
      });
    }
    // The joins come before the result is read and before the locals that the threads hold by
    // reference go away.
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(succeeded.load(), kThreads) << "round " << round;
    EXPECT_TRUE(IsDir(path));
  }
}

TEST(DirUtilTest, RecursivelyCreateDirStopsWhenAParentCannotBeMade) {
  TempDir dir;
  WriteFileText(dir.File("file"), "x");
  // "file" is a regular file, so nothing can be made beneath it. The failure at the first level
  // must end the walk down to "y".
  EXPECT_FALSE(RecursivelyCreateDir(dir.File("file/x/y"), 0755));
  EXPECT_FALSE(FileExists(dir.File("file/x")));
  EXPECT_FALSE(RecursivelyCreateDir("", 0755));
}

TEST(DirUtilTest, IsDirectoryExplainsWhy) {
  TempDir dir;
  std::string file = dir.File("file");
  std::string missing = dir.File("missing");
  WriteFileText(file, "x");
  StderrCapture capture;
  EXPECT_TRUE(IsDirectory(dir.path()));
  EXPECT_FALSE(IsDirectory(file));
  EXPECT_FALSE(IsDirectory(missing));
  EXPECT_TRUE(IsDir(dir.path()));
  EXPECT_FALSE(IsDir(file));
  EXPECT_FALSE(IsDir(missing));
  // Six calls leave only two records: IsDirectory logs why it answers false, while IsDir gives the
  // same answers silently.
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (Texts{"Error: " + file + " is not a directory", "Error: Cannot access " + missing}));
}

TEST(EnsureDirectoryTest, NormalisesThenCreatesEachLevel) {
  TempDir dir;
  std::string path = dir.path() + "//a//b///";
  StderrCapture capture;
  EXPECT_TRUE(EnsureDirectory(path, 0755));
  // The record holds the path as given and as normalised: for a directory /t, "/t//a//b///"
  // becomes "/t/a/b", with runs of slashes joined and the trailing ones dropped.
  EXPECT_EQ(RecordTexts(capture.Lines()), Texts{"dir:" + path + ", norm: " + dir.path() + "/a/b"});
  EXPECT_TRUE(IsDir(dir.File("a")));
  EXPECT_TRUE(IsDir(dir.File("a/b")));
}

TEST(EnsureDirectoryTest, ExistingEntryAnswersWhetherItIsADirectory) {
  TempDir dir;
  std::string file = dir.File("file");
  WriteFileText(file, "x");
  StderrCapture capture;
  EXPECT_TRUE(EnsureDirectory(dir.path(), 0755));
  EXPECT_FALSE(EnsureDirectory(file, 0755));
  // The directory that already exists leaves no record, not even the "dir:" one written when
  // levels are created.
  EXPECT_EQ(RecordTexts(capture.Lines()), Texts{"Error: " + file + " is not a directory"});
}

TEST(EnsureDirectoryTest, UncreatableDirectoryFails) {
  TempDir dir;
  WriteFileText(dir.File("file"), "x");
  StderrCapture capture;
  EXPECT_FALSE(EnsureDirectory(dir.File("file/sub"), 0755));
}

// A tree of two files and one sub-directory. The file inside "s" lies one level down, so a listing
// that descended would give itself away by an extra entry.
class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileText(dir_.File("f1"), "1");
    WriteFileText(dir_.File("f2"), "2");
    ASSERT_TRUE(CreateDir(dir_.File("s"), 0755));
    WriteFileText(dir_.File("s/inner"), "3");
  }
  // A directory's entries come in no specified order, so listings are sorted before they are
  // compared.
  static Texts Sorted(Texts texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
  }
  TempDir dir_;
};

TEST_F(ListingTest, ListFilesGivesFullPathsOfNonDirectories) {
  // The entry already in the vector must survive, since ListFiles appends to its output. After the
  // clear, a trailing slash on the directory must not double the slash in the paths.
  Texts files = {"kept"};
  ASSERT_TRUE(ListFiles(dir_.path(), &files));
  EXPECT_EQ(Sorted(files), (Texts{dir_.File("f1"), dir_.File("f2"), "kept"}));
  files.clear();
  ASSERT_TRUE(ListFiles(dir_.path() + "/", &files));
  EXPECT_EQ(Sorted(files), (Texts{dir_.File("f1"), dir_.File("f2")}));
}

TEST_F(ListingTest, ListDirsGivesSubDirectories) {
  Texts dirs;
  ASSERT_TRUE(ListDirs(dir_.path(), &dirs));
  // Exactly one entry: the plain files are left out, and so are "." and "..".
  EXPECT_EQ(dirs, Texts{dir_.File("s")});
}

TEST_F(ListingTest, UnopenableDirectoryIsAnError) {
  std::string missing = dir_.File("missing");
  Texts entries;
  StderrCapture capture;
  EXPECT_FALSE(ListFiles(missing, &entries));
  EXPECT_FALSE(ListDirs(missing, &entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (Texts{"fail to open dir: " + missing, "fail to open dir: " + missing}));
}

}  // namespace
}  // namespace tarvel
