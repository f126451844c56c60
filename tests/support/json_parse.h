#ifndef TESTS_SUPPORT_JSON_PARSE_H_
#define TESTS_SUPPORT_JSON_PARSE_H_

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

namespace tarvel {
namespace testing {

// The JSON text as a value; a text that does not parse fails the test.
inline Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
  return value;
}

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_JSON_PARSE_H_
