/*
 * Checks a JSON validator and the two helpers it is tested with here, ValueKey and JsonPath. Rules
 * are a JSON object whose keys are paths and whose values hold the checks for that path or further
 * nested paths; validation gives 0 or -1 and explains itself in log records, which the tests
 * capture from stderr. Most tests walk a table of short rule and document texts. Very deep rules
 * and values are validated on a thread with a small stack, since recursion that fits the main
 * thread may not fit a host's worker.
 */
#include "sdk/rux/utils/json_validator.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <string>
#include <vector>

#include "sdk/rux/utils/json_text.h"
#include "tests/support/hang_watchdog.h"
#include "tests/support/json_parse.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace rux {
namespace {

using tarvel::testing::ParseJson;
using tarvel::testing::RecordTexts;
using tarvel::testing::StderrCapture;

// The record expected when there are no rules to apply. The table test also uses it to tell which
// severity to expect.
const char kNoRules[] = "No config file, do no validation.";

// One check and its outcome. The records run from the inside out: first the violation, then one
// "upper path" line for each enclosing rule node, ending with the root as "()". A failure at ".b"
// under ".a" gives "(.b) key doesn't exist", "upper path (.a)" and "upper path ()".
struct ValidationCase {
  const char* rules;
  const char* document;
  int result;
  std::vector<std::string> records;
};

TEST(JsonValidatorTest, ChecksDocumentsAgainstTheirRules) {
  // Numbers are checked by how they are stored: 1 passes as "float", but 1.5 does not pass as
  // "int", and 1.0 does not match a "value" list of 1 and 2. A path that breaks off, such as
  // ".l[0", is reported and then used up to the break, so the next record names ".l".
  const ValidationCase cases[] = {
      {R"({".a": {"exists": "true"}})", "{}", -1, {"(.a) key doesn't exist", "upper path ()"}},
      {R"({".a": {"exists": true}})", R"({"a": 0})", 0, {}},
      {R"({".a": {"type": "int"}})", "{}", 0, {}},  // a missing member need not exist
      {R"({".list[*].id": {"type": "int"}})",
       R"({"list": [{"id": 1}, {"id": "2"}]})",
       -1,
       {"(.list[*].id) type not valid", "upper path ()"}},
      {R"({".list[*].id": {"type": "int"}})", R"({"list": [{"id": 1}, {"id": 2}]})", 0, {}},
      {R"({".n": {"type": "float"}})", R"({"n": 1})", 0, {}},
      {R"({".n": {"type": "float"}})", R"({"n": 1.5})", 0, {}},
      {R"({".n": {"type": "int"}})", R"({"n": 1.5})", -1, {"(.n) type not valid", "upper path ()"}},
      {R"({".n": {"type": ["string", "bool"]}})", R"({"n": true})", 0, {}},
      {R"({".n": {"type": ["string", "bool"]}})",
       R"({"n": 1})",
       -1,
       {"(.n) type not valid", "upper path ()"}},
      {R"({".n": {"type": "number"}})", R"({"n": 1})", 0, {}},  // unknown names add nothing
      {R"({".s": {"not_empty": "true"}})",
       R"({"s": " \t\n "})",
       -1,
       {"(.s) value string is empty", "upper path ()"}},
      {R"({".s": {"not_empty": true}})",
       R"({"s": []})",
       -1,
       {"(.s) value array is empty", "upper path ()"}},
      {R"({".s": {"not_empty": true}})",
       R"({"s": {}})",
       -1,
       {"(.s) value objecy is empty", "upper path ()"}},
      {R"({".s": {"not_empty": true}})",
       R"({"s": "\r"})",
       -1,
       {"(.s) value string is empty", "upper path ()"}},
      {R"({".s": {"not_empty": true}})",
       R"({"s": "\u000b"})",
       -1,
       {"(.s) value string is empty", "upper path ()"}},
      {R"({".s": {"not_empty": true}})",
       R"({"s": "\f"})",
       -1,
       {"(.s) value string is empty", "upper path ()"}},
      {R"({".s": {"not_empty": true}})", R"({"s": " x "})", 0, {}},
      {R"({".v": {"value": [1, 2]}})",
       R"({"v": 1.0})",
       -1,
       {"(.v) value not valid", "upper path ()"}},
      {R"({".v": {"value": [1, 2]}})", R"({"v": 2})", 0, {}},
      {R"({".v": {"value": []}})",
       R"({"v": 2})",
       -1,
       {"(.v) value not valid: the rule allows no value", "upper path ()"}},
      {R"({".x": {"reference": {"referer_path": ".ids[*]"}}})",
       R"({"ids": [1, 2], "x": 2})",
       0,
       {}},
      {R"({".x": {"reference": {"referer_path": ".ids[*]"}}})",
       R"({"ids": [1, 2], "x": 3})",
       -1,
       {"(.x) reference value not find", "upper path ()"}},
      {R"({".x": {"reference": {"referer_path": ".ids[*]"}}})",
       R"({"ids": [], "x": 3})",
       -1,
       {"(.x) reference value not find: the reference path finds no value", "upper path ()"}},
      {R"({".x": {"reference": {"referer_path": ".missing"}}})",
       R"({"x": 3})",
       -1,
       {"(.x) reference value not find: the reference path finds no value", "upper path ()"}},
      {R"({".x": {"reference": {"referer_path": ".ids[1"}}})",
       R"({"ids": [1], "x": 3})",
       0,
       {"path invalid: .ids[1"}},  // an unreadable reference checks nothing
      {R"({".a": {".b": {"exists": true}}})",
       R"({"a": {}})",
       -1,
       {"(.b) key doesn't exist", "upper path (.a)", "upper path ()"}},
      {R"({".a": {"type": "object", ".b": {"type": "int"}}})",
       R"({"a": 5})",
       -1,
       {"(.a) type not valid", "upper path ()"}},  // the node itself is checked first
      {R"({".l[1]": {"exists": true}})",
       R"({"l": [0]})",
       -1,
       {"(.l[1]) key doesn't exist", "upper path ()"}},
      {R"({".l[*]": {"exists": true}})",
       R"({"l": 5})",
       -1,
       {"(.l[*]) key doesn't exist", "upper path ()"}},
      {R"({".l[0": {"exists": true}})",
       "{}",
       -1,
       {"path invalid: .l[0", "(.l) key doesn't exist", "upper path ()"}},
      {R"({".l[%]": {"exists": true}})",
       "{}",
       -1,
       {"path invalid: .l[%]", "(.l) key doesn't exist", "upper path ()"}},
      {R"({".a": {"exists": true}, ".b": {"exists": true}})",
       "{}",
       -1,
       {"(.a) key doesn't exist", "upper path ()"}},  // the first violation ends the check
      {"{}", R"({"a": 1})", 0, {kNoRules}},
  };
  for (const ValidationCase& c : cases) {
    SCOPED_TRACE(std::string(c.rules) + " on " + c.document);
    // Built before the capture starts, so only what Validate writes is compared.
    JsonValidator validator(ParseJson(c.rules));
    const Json::Value document = ParseJson(c.document);
    StderrCapture capture;
    EXPECT_EQ(validator.Validate(document), c.result);
    const std::vector<std::string> lines = capture.Lines();
    EXPECT_EQ(RecordTexts(lines), c.records);
    for (const std::string& line : lines) {
      // A log line begins with its severity: "I" for the note about missing rules, "E" for
      // violations and unreadable paths. A case without records does not enter this loop.
      EXPECT_EQ(line[0], c.records == std::vector<std::string>{kNoRules} ? 'I' : 'E');
    }
  }
}

// Rules whose root holds `levels` rule nodes nested under the path ".",
// which checks the same value again at every level.
Json::Value NestedRules(int levels) {
  Json::Value rules(Json::objectValue);
  Json::Value* node = &rules;
  // Indexing with "." creates the member, and the pointer moves into it. Two levels give {".":
  // {".": {"type": "object"}}}, which is three rule nodes with the root.
  for (int i = 0; i < levels; ++i) node = &(*node)["."];
  (*node)["type"] = "object";
  return rules;
}

// Validates on a thread with a stack of 512 KiB, as a host's small worker
// thread might have.
int ValidateOnSmallStack(JsonValidator* validator, const Json::Value& document) {
  struct Job {
    JsonValidator* validator;
    const Json::Value* document;
    // Starts at 1, which is neither of the two results, so a thread that did not run cannot pass
    // for one that did.
    int result;
  } job{validator, &document, 1};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 512 * 1024);
  pthread_t thread;
  EXPECT_EQ(pthread_create(
                &thread, &attributes,
                [](void* argument) -> void* {
                  // The thread function gets a single void pointer, so the inputs and the result
                  // travel in one Job. It lives on the caller's stack, which holds because the
                  // caller joins the thread before it returns.
                  auto* job = static_cast<Job*>(argument);
                  job->result = job->validator->Validate(*job->document);
                  return nullptr;
                },
                &job),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return job.result;
}

// Recursion over rules has to stop at a fixed depth, as a stack overflow would take down the host
// process. The boundary is tested from both sides, and then far beyond it.
TEST(JsonValidatorTest, RefusesRulesNestedBeyondItsDepthOnASmallStack) {
  const Json::Value document(Json::objectValue);
  constexpr int kLimit = JsonValidator::kMaxRuleDepth;
  {
    // The root node is one walk, each nested node one more.
    JsonValidator validator(NestedRules(kLimit - 1));
    StderrCapture capture;
    EXPECT_EQ(ValidateOnSmallStack(&validator, document), 0);
    EXPECT_EQ(capture.Stop(), "");
  }
  // The root counts as a walk too, so kLimit nested nodes make kLimit + 1 walks, one too many.
  for (int levels : {kLimit, 997}) {  // 997: as deep as a rules file the reader takes
    SCOPED_TRACE(levels);
    JsonValidator validator(NestedRules(levels));
    StderrCapture capture;
    EXPECT_EQ(ValidateOnSmallStack(&validator, document), -1);
    std::vector<std::string> records = RecordTexts(capture.Lines());
    // One record for the refusal and one "upper path" line for each of the kLimit nodes above it.
    // The number is the same for 997 levels, which shows that the walk stops at the limit and does
    // not go down to the end.
    ASSERT_EQ(records.size(), static_cast<size_t>(kLimit + 1));
    EXPECT_EQ(records.front(), "() rules nested deeper than " + std::to_string(kLimit));
    EXPECT_EQ(records.back(), "upper path ()");
  }
}

// `depth` objects nested one in the other, the innermost holding `leaf`.
Json::Value NestedValue(int depth, const Json::Value& leaf) {
  Json::Value value = leaf;
  // Builds from the inside out: depth 2 with the leaf 1 gives {"k": {"k": 1}}.
  for (int i = 0; i < depth; ++i) {
    Json::Value outer(Json::objectValue);
    outer["k"] = value;
    value = outer;
  }
  return value;
}

// Two equal nested values compared by Json::Value's ordering take time that
// doubles with every level; a 40-deep value would hold the check for hours.
TEST(JsonValidatorTest, MatchesDeepValuesInTimeLinearInTheirSize) {
  testing::HangWatchdog watchdog;
  constexpr int kDepth = 40;
  const Json::Value deep = NestedValue(kDepth, 1);
  const Json::Value reference_rules =
      ParseJson(R"({".r": {"reference": {"referer_path": ".ids[*]"}}})");
  Json::Value value_rules(Json::objectValue);
  value_rules[".r"]["value"].append(deep);
  // The two rule sets cover the two checks that compare whole values: a reference to other values
  // in the document, and a fixed list in the rules.
  for (const Json::Value& rules : {reference_rules, value_rules}) {
    // Cut to 60 characters, because the deep value would fill the trace.
    SCOPED_TRACE(rules.toStyledString().substr(0, 60));
    JsonValidator validator(rules);
    Json::Value document(Json::objectValue);
    document["ids"].append(deep);
    document["r"] = deep;
    EXPECT_EQ(validator.Validate(document), 0);
    // Differs from the value sought only in its innermost leaf, so a comparison that stopped early
    // would take the two as equal.
    document["r"] = NestedValue(kDepth, 2);
    StderrCapture capture;
    EXPECT_EQ(validator.Validate(document), -1);
    // The violation and its "upper path ()" line.
    EXPECT_EQ(RecordTexts(capture.Lines()).size(), 2u);
  }
  // As deep as the reader takes a document, on a small stack.
  JsonValidator validator(reference_rules);
  // The 998 objects sit inside the "ids" array and the document object, which makes 1000 levels in
  // all.
  const Json::Value deepest = NestedValue(998, 1);
  Json::Value document(Json::objectValue);
  document["ids"].append(deepest);
  document["r"] = deepest;
  EXPECT_EQ(ValidateOnSmallStack(&validator, document), 0);
}

// The sets match a value exactly when Json::Value's ordering puts neither of
// the two before the other.
TEST(JsonValidatorTest, ValueKeysMatchWhereTheValueOrderingFindsNoDifference) {
  // Json::Value orders by type before it looks at the number, so 1, 1u and 1.0 need three
  // different keys, while 0.0 and -0.0 need the same one. The string with a trailing zero byte
  // shows that a key must take in the whole length and not stop at the zero.
  std::vector<Json::Value> values = {
      Json::Value(),
      Json::Value(1),
      Json::Value(1u),
      Json::Value(1.0),
      Json::Value(-1),
      Json::Value(Json::Value::maxLargestUInt),
      Json::Value(Json::Value::minLargestInt),
      Json::Value(0.0),
      Json::Value(-0.0),
      Json::Value(0.1),
      Json::Value(INFINITY),
      Json::Value(true),
      Json::Value(false),
      Json::Value(""),
      Json::Value("1"),
      Json::Value("ab"),
      Json::Value(std::string("ab\0", 3)),
      Json::Value("a:b"),
      Json::Value(Json::arrayValue),
      Json::Value(Json::objectValue),
  };
  // Containers whose pieces run together when written one after another.
  for (const char* text : {R"([1, [2]])", R"([[1], 2])", R"([[1, 2]])", R"(["a", "b"])",
                           R"(["ab"])", R"({"a": "b"})", R"({"ab": ""})", R"({"a": 1, "b": 2})",
                           R"({"b": 2, "a": 1})", R"({"a": {"b": 1}})", R"({"a": [1]})"}) {
    values.push_back(ParseJson(text));
  }
  values.push_back(NestedValue(3, 1));
  // Differs from the line above only in the type of its leaf, three levels down.
  values.push_back(NestedValue(3, 1u));
  for (const Json::Value& a : values) {
    for (const Json::Value& b : values) {
      SCOPED_TRACE(a.toStyledString() + " against " + b.toStyledString());
      // Two values count as the same when neither comes before the other. Each value is also
      // paired with itself, and each pair is taken in both orders.
      EXPECT_EQ(ValueKey(a) == ValueKey(b), !(a < b) && !(b < a));
    }
  }
  // Kept out of the table because a comparison with NaN is false both ways, so the ordering would
  // find it the same as any other real number.
  EXPECT_EQ(ValueKey(NAN), ValueKey(-NAN));  // not a number matches only itself
  EXPECT_NE(ValueKey(NAN), ValueKey(0.0));
}

TEST(JsonValidatorTest, ReadsRulesAndDocumentsFromFiles) {
  testing::TempDir dir;
  testing::WriteFileText(dir.File("rules.json"), "// rules\n{\".a\": {\"exists\": true}}");
  testing::WriteFileText(dir.File("good.json"), "{\"a\": 1}");
  testing::WriteFileText(dir.File("empty.json"), "{}");
  testing::WriteFileText(dir.File("bad.json"), "{\"a\": ");

  JsonValidator validator(dir.File("rules.json"));
  struct Case {
    std::string document;
    int result;
    // Only the first record is compared, since others can follow it. An empty string means that no
    // record may appear.
    std::string first_record;
  };
  const Case cases[] = {
      {dir.File("good.json"), 0, ""},
      {dir.File("empty.json"), -1, "(.a) key doesn't exist"},
      {dir.File("missing.json"), -1, "Open JSON file '" + dir.File("missing.json") + "' failed!"},
      {dir.File("bad.json"), -1, "Parsing JSON from '" + dir.File("bad.json") + "' failed :"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    StderrCapture capture;
    // One validator serves all the documents, so a failed check must not affect the next one.
    EXPECT_EQ(validator.ValidateFile(c.document), c.result);
    const std::vector<std::string> records = RecordTexts(capture.Lines());
    if (c.first_record.empty()) {
      EXPECT_TRUE(records.empty());
    } else {
      ASSERT_FALSE(records.empty());
      EXPECT_EQ(records[0], c.first_record);
    }
  }
  StderrCapture capture;
  validator.ValidateFile(dir.File("bad.json"));
  // Taken as raw text because the record spans several lines. The text {"a": has six characters
  // with its trailing space, so column 7 is where the input ends.
  const std::string text = capture.Stop();
  EXPECT_NE(text.find("failed :\nError Message:* Line 1, Column 7"), std::string::npos) << text;
}

// A document that cannot be read fails even when no rule asks for a member
// to exist, so it never passes as an empty document would.
TEST(JsonValidatorTest, AnUnreadableDocumentFailsWhateverTheRules) {
  testing::TempDir dir;
  JsonValidator validator(ParseJson(R"({".a": {"type": "int"}})"));
  StderrCapture capture;
  EXPECT_EQ(validator.ValidateFile(dir.File("missing.json")), -1);
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>{"Open JSON file '" + dir.File("missing.json") + "' failed!"});
  EXPECT_EQ(validator.Validate(Json::Value()), 0);  // a null document itself passes these rules
}

// Missing or unreadable rules turn checking off instead of failing it. Even a document file that
// does not exist gives 0 then, unlike in the test above.
TEST(JsonValidatorTest, WithoutARulesFileEveryCheckPasses) {
  testing::TempDir dir;
  testing::WriteFileText(dir.File("bad_rules.json"), "{");
  for (const std::string& rules : {dir.File("missing_rules.json"), dir.File("bad_rules.json")}) {
    SCOPED_TRACE(rules);
    // Starts before the validator is built, because reading the rules file is what writes the
    // first record.
    StderrCapture capture;
    JsonValidator validator(rules);
    EXPECT_EQ(validator.ValidateFile(dir.File("missing.json")), 0);
    EXPECT_EQ(validator.Validate(Json::Value()), 0);
    const std::vector<std::string> records = RecordTexts(capture.Lines());
    // At least one record about the rules file, then one note from each of the two checks. It also
    // keeps the size() - 2 below from wrapping round.
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[records.size() - 2], kNoRules);
    EXPECT_EQ(records.back(), kNoRules);
  }
}

// ToString prints the steps that were kept, not the text that was given. Empty names disappear and
// the leading dot is optional, so "a..b" prints ".a.b". An index too large for an int is held at
// 2147483647. An invalid path keeps the steps before the fault: ".l[*" leaves ".l".
TEST(JsonPathTest, ParsesAndPrintsItsSteps) {
  struct Case {
    const char* text;
    bool valid;
    const char* printed;
  };
  const Case cases[] = {
      {".", true, ""},
      {".a.b", true, ".a.b"},
      {"a..b", true, ".a.b"},
      {".list[*].id", true, ".list[*].id"},
      {".l[12][0]", true, ".l[12][0]"},
      {".l[99999999999]", true, ".l[2147483647]"},
      {".a.%.b", true, ".a.b"},  // no supplied argument to take
      {".a%", true, ".a%"},      // inside a name it is part of the name
      {".l[*", false, ".l"},
      {".l[x]", false, ".l"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Takes in the records that invalid paths write, so they stay out of the test output.
    StderrCapture quiet;
    JsonPath path(c.text);
    EXPECT_EQ(path.IsValid(), c.valid);
    EXPECT_EQ(path.ToString(), c.printed);
  }
  // A "%" standing alone as a step takes the next supplied argument, here the name "m".
  JsonPath with_key("%.x", PathArgument("m"));
  EXPECT_EQ(with_key.ToString(), ".m.x");
}

// A step that does not fit a value drops that value and is no error. In ".l[*].id" the elements
// {"no": 2} and 5 have no id, which leaves 1 and [3, 4]. A further "[*]" drops the 1, as it is no
// array, and opens the other into 3 and 4. "[*]" does not go over the members of an object, so
// ".m[*]" finds nothing.
TEST(JsonPathTest, ResolveAllCollectsEveryValueItReaches) {
  const Json::Value document =
      ParseJson(R"({"l": [{"id": 1}, {"no": 2}, {"id": [3, 4]}, 5], "m": {"id": 6}})");
  struct Case {
    const char* path;
    const char* values;  // a JSON array of what is found
  };
  const Case cases[] = {
      {".l[*].id", "[1, [3, 4]]"},
      {".l[*].id[*]", "[3, 4]"},
      {".l[2].id[1]", "[4]"},
      {".l[9]", "[]"},
      {".m[*]", "[]"},
      {".m.id", "[6]"},
      {".m.id.x", "[]"},
      {".", R"([{"l": [{"id": 1}, {"no": 2}, {"id": [3, 4]}, 5], "m": {"id": 6}}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<Json::Value> found;
    const int count = JsonPath(c.path).ResolveAll(document, &found);
    const Json::Value expected = ParseJson(c.values);
    // Has to stop the test on a mismatch, since the loop below indexes found by the expected size.
    ASSERT_EQ(found.size(), expected.size());
    EXPECT_EQ(count, static_cast<int>(found.size()));
    for (Json::ArrayIndex i = 0; i < expected.size(); ++i) EXPECT_EQ(found[i], expected[i]);
  }
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
