/*
 * Checks joining and taking apart paths as plain text.
 */
#include "common/tarvel/base/path_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvel {
namespace {

TEST(JoinPathTest, OneSlashAtTheJoint) {
  struct Case {
    std::string first, second, joined;
  };
  // Just the slash at the joint is settled: a/ and /b lose one, a and b gain one, and a// keeps
  // both of its own. An empty side adds no slash.
  const std::vector<Case> cases = {{"a/", "/b", "a/b"}, {"a", "b", "a/b"},    {"", "b", "b"},
                                   {"a", "", "a"},      {"a/", "b", "a/b"},   {"a", "/b", "a/b"},
                                   {"/", "/b", "/b"},   {"a//", "b", "a//b"}, {"", "", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(JoinPath(c.first, c.second), c.joined) << c.first << " + " << c.second;
  }
}

TEST(DirNameTest, KeepsTheLastSlash) {
  EXPECT_EQ(DirName("a/b/c"), "a/b/");
  // Without a folder the result is ./, which can still be put straight in front of a file name.
  EXPECT_EQ(DirName("c"), "./");
  EXPECT_EQ(DirName("/c"), "/");
  EXPECT_EQ(DirName("a/b/"), "a/b/");
  EXPECT_EQ(DirName(""), "./");
}

TEST(BaseNameWithoutExtensionTest, DropsFolderAndLastExtension) {
  EXPECT_EQ(BaseNameWithoutExtension("x/y.tar.gz"), "y.tar");
  // The dot belongs to the folder, so it does not start an extension. In .profile below, the last
  // dot comes first and nothing is left.
  EXPECT_EQ(BaseNameWithoutExtension("a.b/file"), "file");
  EXPECT_EQ(BaseNameWithoutExtension("file"), "file");
  EXPECT_EQ(BaseNameWithoutExtension("x/.profile"), "");
  EXPECT_EQ(BaseNameWithoutExtension("x/"), "");
}

}  // namespace
}  // namespace tarvel
