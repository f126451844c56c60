/*
 * Pins the exact text the JSON helpers produce, since their results are compared as strings.
 * Serialising is tested first because the masking and parsing tests then use JsonToString to show
 * what a value became. ClearClientParams edits a parsed value in place, while MaskClientParams
 * goes from text to text and answers unreadable input with an empty string. ParseJsonText reports
 * failure through its return value and must leave the caller's value untouched.
 */
#include "sdk/rux/utils/json_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace tarvel {
namespace rux {
namespace {

// Reads a test's own input with the library's reader, so the input does not depend on
// ParseJsonText. A parse failure is recorded but does not end the test, because ASSERT macros
// cannot be used in a function that returns a value.
Json::Value Parsed(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
  return value;
}

TEST(JsonToStringTest, ObjectMembersInNameOrderWithoutBlanksOrLineFeed) {
  Json::Value object;
  object["b"] = 1;
  object["a"] = "x";
  EXPECT_EQ(JsonToString(object), R"({"a":"x","b":1})");
}

TEST(JsonToStringTest, NestedValuesAndScalars) {
  // Member order is by byte value, so "B" comes before the lower-case names although it is added
  // last. Array elements keep the order in which they were appended.
  Json::Value object;
  object["list"].append(1);
  object["list"].append(-2.5);
  object["list"].append(true);
  object["list"].append(Json::Value());
  object["list"].append("s");
  object["empty_object"] = Json::Value(Json::objectValue);
  object["empty_array"] = Json::Value(Json::arrayValue);
  object["B"]["z"] = false;
  EXPECT_EQ(
      JsonToString(object),
      R"({"B":{"z":false},"empty_array":[],"empty_object":{},"list":[1,-2.5,true,null,"s"]})");

  EXPECT_EQ(JsonToString(Json::Value()), "null");
  EXPECT_EQ(JsonToString(Json::Value(Json::arrayValue)), "[]");
  EXPECT_EQ(JsonToString(Json::Value(Json::objectValue)), "{}");
  EXPECT_EQ(JsonToString(Json::Value(42)), "42");
  EXPECT_EQ(JsonToString(Json::Value("")), R"("")");
}

TEST(JsonToStringTest, StringsAreEscaped) {
  struct Case {
    std::string value;
    std::string text;
  };
  // The explicit length 8 keeps the NUL inside the string; built from the literal alone it would
  // end after "nul". Non-ASCII text comes out as UTF-16 escapes: the four bytes f0 9f 98 80 are
  // U+1F600, which needs the surrogate pair d83d de00.
  const Case cases[] = {
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"line\nfeed\ttab\rreturn", R"("line\nfeed\ttab\rreturn")"},
      {std::string("nul\0one\x01", 8), R"("nul\u0000one\u0001")"},
      {"caf\xc3\xa9", R"("caf\u00e9")"},
      {"\xe4\xbd\xa0\xe5\xa5\xbd", R"("\u4f60\u597d")"},
      {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonToString(Json::Value(c.value)), c.text);
    // Escapes also apply to member names.
    Json::Value object;
    object[c.value] = 1;
    EXPECT_EQ(JsonToString(object), "{" + c.text + ":1}");
  }
}

TEST(ClearClientParamsTest, ClearsOnlyPresentNonEmptyParams) {
  struct Case {
    std::string before;
    std::string after;
  };
  // Params becomes null whatever its type, as long as it is not empty. The number 0 counts as
  // content and is cleared, while {} and [] keep their shape. Neighbours such as "id" and "x" must
  // survive.
  const Case cases[] = {
      {R"({"clientData":{"data":{"params":{"k":1}},"id":2},"x":3})",
       R"({"clientData":{"data":{"params":null},"id":2},"x":3})"},
      {R"({"clientData":{"data":{"params":[1]}}})", R"({"clientData":{"data":{"params":null}}})"},
      {R"({"clientData":{"data":{"params":"secret"}}})",
       R"({"clientData":{"data":{"params":null}}})"},
      {R"({"clientData":{"data":{"params":0}}})", R"({"clientData":{"data":{"params":null}}})"},
      {R"({"clientData":{"data":{"params":{}}}})", R"({"clientData":{"data":{"params":{}}}})"},
      {R"({"clientData":{"data":{"params":[]}}})", R"({"clientData":{"data":{"params":[]}}})"},
      {R"({"clientData":{"data":{"params":null}}})", R"({"clientData":{"data":{"params":null}}})"},
      // Missing or differently shaped paths are left exactly as they were,
      // with no members added.
      {R"({"clientData":{"data":{}}})", R"({"clientData":{"data":{}}})"},
      {R"({"clientData":{"other":1}})", R"({"clientData":{"other":1}})"},
      {R"({"clientData":"text"})", R"({"clientData":"text"})"},
      {R"({"clientData":[{"data":1}]})", R"({"clientData":[{"data":1}]})"},
      {R"({"data":{"params":1}})", R"({"data":{"params":1}})"},
      {R"([1,2])", R"([1,2])"},
      {R"(7)", R"(7)"},
  };
  for (const Case& c : cases) {
    Json::Value value = Parsed(c.before);
    ClearClientParams(&value);
    EXPECT_EQ(JsonToString(value), c.after) << c.before;
  }
}

// A text is JSON only as a whole: a valid start followed by more text is not.
TEST(ParseJsonTextTest, TheWholeTextMustBeOneValue) {
  // Blanks, line feeds and comments may surround the value, but a second token may not.
  const std::pair<std::string, std::string> accepted[] = {
      {"2024", "2024"},
      {" [1] \n", "[1]"},
      {"true // trailing comment\n", "true"},
      {"/* lead */ {\"a\":1} /* tail */", R"({"a":1})"},
  };
  for (const auto& c : accepted) {
    Json::Value value;
    EXPECT_TRUE(ParseJsonText(c.first, &value)) << c.first;
    EXPECT_EQ(JsonToString(value), c.second) << c.first;
  }
  const std::string refused[] = {"2024-01-01", "true story", "12 Main St", "[1] tail",
                                 "{\"a\":1}}", "1 2",        "null x"};
  for (const std::string& text : refused) {
    // Starts with a recognisable value so that a refused parse which wrote or reset its output
    // would show.
    Json::Value value("kept");
    EXPECT_FALSE(ParseJsonText(text, &value)) << text;
    EXPECT_EQ(value.asString(), "kept") << text;
  }
}

TEST(MaskClientParamsTest, MasksParsedDocuments) {
  EXPECT_EQ(MaskClientParams(R"({"clientData":{"data":{"params":{"k":1}}}})"),
            R"({"clientData":{"data":{"params":null}}})");
  // Masking rewrites the whole document, so blanks, comments and the original member order are
  // lost even when there is nothing to mask.
  EXPECT_EQ(MaskClientParams("{ \"b\" : [ 1 , 2 ],\n \"a\" : \"x\" }"), R"({"a":"x","b":[1,2]})");
  EXPECT_EQ(MaskClientParams("// note\n{\"a\" : 1 /* inline */}"), R"({"a":1})");
}

TEST(MaskClientParamsTest, TextThatDoesNotParseGivesEmptyText) {
  const std::string bad_texts[] = {
      "", "not json", "{\"a\":", "{\"a\" 1}", "[1,2", "{'a':1}", "{\"a\":1} extra",
  };
  for (const std::string& text : bad_texts) EXPECT_EQ(MaskClientParams(text), "") << text;
}

TEST(MaskClientParamsTest, DeeplyNestedTextGivesEmptyTextWithoutThrowing) {
  // The nesting is far beyond the depth JsonCpp's reader accepts by default, which it reports by
  // throwing rather than by returning false.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(MaskClientParams(deep), "");
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
