#include "common/tarvel/util/kaldi_utils.h"

#include <gtest/gtest.h>

namespace kaldi {
namespace {

TEST(KaldiUtilsTest, CharToText) {
  struct Case {
    char c;
    const char* expected;
  } cases[] = {{'a', "'a'"},
               {' ', "' '"},
               {'\n', "[character 10]"},
               {'\0', "[character 0]"},
               {static_cast<char>(0xC3), "[character -61]"}};
  for (const Case& c : cases) EXPECT_EQ(CharToText(c.c), c.expected);
}

}  // namespace
}  // namespace kaldi
