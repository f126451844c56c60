/*
 * Checks three helpers for reading configuration files: one maps a JSON value to a parameter type,
 * one reads a list of strings, and one picks the language whose file is read.
 */
#include "sdk/rux/framework/config_file.h"

#include <gtest/gtest.h>

#include "tests/support/json_parse.h"
#include "tests/support/log_capture.h"

namespace tarvel {
namespace rux {
namespace {

using tarvel::testing::ParseJson;
using tarvel::testing::RecordTexts;
using tarvel::testing::StderrCapture;

TEST(ConfigFileTest, JsonTypesByTheParsersOwnType) {
  // Integers count only within 32 bits, so 2147483647 is an int and 2147483648 is undefined. 800.0
  // is a double although its value is whole. An array counts as a string list whatever it holds;
  // its members are checked later, by ReadStrVec.
  const struct {
    const char* json;
    Value::Type type;
  } kCases[] = {
      {"800", Value::kInt},
      {"-2147483648", Value::kInt},
      {"2147483647", Value::kInt},
      {"2147483648", Value::kUndefined},
      {"-2147483649", Value::kUndefined},
      {"9223372036854775807", Value::kUndefined},
      {"18446744073709551615", Value::kUndefined},
      {"800.0", Value::kDouble},
      {"1.5", Value::kDouble},
      {"1e3", Value::kDouble},
      {"\"800\"", Value::kString},
      {"true", Value::kBool},
      {"[]", Value::kStrVec},
      {"[1]", Value::kStrVec},
      {"null", Value::kUndefined},
      {"{}", Value::kUndefined},
  };
  for (const auto& c : kCases) {
    // Wrapping each text in an array gives the parser an array as its root, even when the value is
    // a bare scalar.
    Json::Value root = ParseJson(std::string("[") + c.json + "]");
    EXPECT_EQ(JsonValueType(root[0]), c.type) << c.json;
  }
}

TEST(ConfigFileTest, ReadStrVecStopsAtTheFirstNonString) {
  StderrCapture capture;
  // Members before the bad one are kept, and the `c` after it is not picked up. The record counts
  // from 0, so the 3 is member 2.
  EXPECT_EQ(ReadStrVec("K", ParseJson(R"(["a", "b", 3, "c"])")),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>{"Node K: Member 2 is not of string type"});
  EXPECT_TRUE(ReadStrVec("K", ParseJson(R"("a")")).empty());
  EXPECT_EQ(ReadStrVec("K", ParseJson(R"(["x"])")), std::vector<std::string>{"x"});
}

TEST(ConfigFileTest, LanguagesWithoutAFileReadTheZhCnFile) {
  EXPECT_EQ(ConfigFileLanguage("zh_hk"), "zh_hk");
  EXPECT_EQ(ConfigFileLanguage("en_us"), "en_us");
  EXPECT_EQ(ConfigFileLanguage("zh_cn"), "zh_cn");
  EXPECT_EQ(ConfigFileLanguage("zh_tw"), "zh_cn");
  EXPECT_EQ(ConfigFileLanguage("fr"), "zh_cn");
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
