/*
 * Checks the two steps that a server's reply goes through before display: ParseDialogueResult
 * pulls the members out of the JSON text, and EscapeControls makes the text printable. Parsing
 * decodes JSON escapes into real control characters, so escaping has to come after it.
 */
#include "examples/roundtrip/dialogue_result.h"

#include <gtest/gtest.h>

namespace {

TEST(DialogueResultTest, ReadsTheMembersOfAnyValidLayout) {
  // A member of the wrong type leaves its field empty without failing the parse, as the last case
  // shows.
  const struct {
    const char* json;
    const char* domain;
    const char* display;
  } cases[] = {
      {R"({"status":"success","domain":"weather","displayText":"sunny"})", "weather", "sunny"},
      {"{ \"status\" : \"success\",\n  \"domain\": \"chat\", \"displayText\": \"sunny\" }", "chat",
       "sunny"},
      {R"({"domain":"chat","displayText":"say \"hi\"\\\u00e9"})", "chat", "say \"hi\"\\\xc3\xa9"},
      {R"({"domain":7,"displayText":["sunny"]})", "", ""},
  };
  for (const auto& c : cases) {
    const DialogueAnswer answer = ParseDialogueResult(c.json);
    EXPECT_TRUE(answer.parsed) << c.json;
    EXPECT_EQ(c.domain, answer.domain) << c.json;
    EXPECT_EQ(c.display, answer.display_text) << c.json;
  }
  EXPECT_EQ("success", ParseDialogueResult(cases[1].json).status);
}

TEST(DialogueResultTest, RefusesTextThatIsNotAnObject) {
  // "[1,2]" and "\"sunny\"" are valid JSON but not objects; the last text is an object cut short.
  for (const char* json : {"", "not json", "[1,2]", "\"sunny\"", "{\"domain\":"}) {
    EXPECT_FALSE(ParseDialogueResult(json).parsed) << json;
  }
}

TEST(DialogueResultTest, EscapesControlCharactersOfServerText) {
  // The escape a server could send, once in JSON and once as raw bytes.
  const DialogueAnswer answer =
      ParseDialogueResult(R"({"displayText":"red \u001b[31mtext\u009b2J"})");
  EXPECT_EQ("red \\x1b[31mtext\\u009b2J", EscapeControls(answer.display_text));
  EXPECT_EQ("a\\x0db\\x07\\x7f", EscapeControls("a\rb\a\x7f"));
  // Tab and newline are escaped too, and a backslash is doubled so that text spelling out \x1b
  // cannot be mistaken for an escaped byte.
  EXPECT_EQ("tab\\x09 new\\x0aline \\\\x1b", EscapeControls("tab\t new\nline \\x1b"));
  EXPECT_EQ("caf\xc3\xa9 \xe5\xa4\xa9 \xc2\xa0",
            EscapeControls("caf\xc3\xa9 \xe5\xa4\xa9 \xc2\xa0"));
  EXPECT_EQ("", EscapeControls(""));
}

TEST(DialogueResultTest, EscapesBytesThatAreNotUtf8) {
  // A raw 0x9b is the CSI of a terminal that takes 8-bit controls.
  EXPECT_EQ("bad \\x9b2J \\xff\\xfe \\xc3", EscapeControls("bad \x9b"
                                                           "2J \xff\xfe \xc3"));
  // 0xc3 opens a two-byte sequence, but ESC cannot continue it; each is escaped by itself, so the
  // ESC is not swallowed.
  EXPECT_EQ("\\xc3\\x1b[2J", EscapeControls("\xc3\x1b[2J"));
  EXPECT_EQ("\\xc0\\xaf \\xed\\xa0\\x80",
            EscapeControls("\xc0\xaf \xed\xa0\x80"));  // overlong, surrogate
  EXPECT_EQ("\xf0\x9f\x98\x80 \xef\xbf\xbd", EscapeControls("\xf0\x9f\x98\x80 \xef\xbf\xbd"));
}

}  // namespace
