#ifndef TESTS_SUPPORT_DEATH_TEST_STYLE_H_
#define TESTS_SUPPORT_DEATH_TEST_STYLE_H_

#include <gtest/gtest.h>

#include <string>

namespace tarvel {
namespace testing {

// Runs the death tests of its lifetime in a process started afresh, for
// processes that have threads (they do not survive a fork).
class ThreadsafeDeathTestStyle {
 public:
  ThreadsafeDeathTestStyle() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  ~ThreadsafeDeathTestStyle() { GTEST_FLAG_SET(death_test_style, saved_style_); }
  ThreadsafeDeathTestStyle(const ThreadsafeDeathTestStyle&) = delete;
  ThreadsafeDeathTestStyle& operator=(const ThreadsafeDeathTestStyle&) = delete;

 private:
  std::string saved_style_ = GTEST_FLAG_GET(death_test_style);
};

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_DEATH_TEST_STYLE_H_
