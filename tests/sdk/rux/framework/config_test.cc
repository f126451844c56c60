/*
 * Drives a JSON-backed Config through its public calls and compares the outcome with compact
 * document text, saved text and the log records captured from stderr. Most tests load text or
 * build a document with setters, then check which reads and writes are accepted and that refused
 * ones leave the document as it was. Later ones cover nesting depth, streams that fail, and the
 * ParamUtils functions that turn config entries into request parameters. Each test makes its own
 * Config; a StderrCapture has to exist before the call whose records it checks.
 */
#include "sdk/rux/framework/config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/param_utils.h"
#include "sdk/rux/framework/service_param_repo.h"
#include "sdk/rux/utils/json_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace rux {
namespace {

using testing::RecordTexts;
using testing::StderrCapture;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// save the test goes on with whatever text was written.
std::string Saved(const Config& config) {
  std::ostringstream out;
  EXPECT_TRUE(config.Save(out, 0));
  return out.str();
}

// A failed ASSERT here leaves only this helper, so the calling test still runs on. By default the
// text is merged into the document; `replace` drops the old content first.
void LoadText(Config* config, const std::string& text, bool replace = false) {
  std::istringstream in(text);
  ASSERT_TRUE(config->Load(in, replace)) << text;
}

std::string Compact(const Config& config) { return JsonToString(config.document()); }

TEST(ConfigTest, SettersCreateTheObjectsAlongThePathAndNeverChangeAType) {
  Config config;
  ASSERT_TRUE(config.SetInt("a.b", 5));
  EXPECT_EQ(Compact(config), R"({"a":{"b":5}})");
  int number = 0;
  EXPECT_TRUE(config.GetInt("a.b", &number));
  EXPECT_EQ(number, 5);
  EXPECT_TRUE(config.GetInt("..a..b.", &number));  // empty parts are dropped
  // kNone does not mean that the path is absent: an object is reported the same way, as GetType
  // has no kind for it here.
  EXPECT_EQ(config.GetType("a"), Config::kNone);
  EXPECT_EQ(config.GetType("a.b"), Config::kInt);

  ASSERT_TRUE(config.SetInt("a.b", 6));
  EXPECT_TRUE(config.GetInt("a.b", &number));
  EXPECT_EQ(number, 6);

  // Three writes are refused but one record is expected. A type clash at the last part, as with a
  // string for the integer 6, is silent; only stepping through that integer to reach "c" is
  // recorded.
  StderrCapture capture;
  EXPECT_FALSE(config.SetString("a.b", "x"));
  EXPECT_FALSE(config.SetString("a.b.c", "x"));
  EXPECT_FALSE(config.SetInt("a", 1));  // an object stays an object
  EXPECT_EQ(RecordTexts(capture.Lines()), std::vector<std::string>{"Bad section part:c"});
  EXPECT_EQ(Compact(config), R"({"a":{"b":6}})");

  ASSERT_TRUE(config.SetStrVec("a.list", {"x", "y"}));
  ASSERT_TRUE(config.SetBool("t", true));
  ASSERT_TRUE(config.SetDouble("d.e", 0.5));
  ASSERT_TRUE(config.SetString("s", "text"));
  // Members print in key order and not in the order they were set: "t" was set before "d" and "s"
  // but comes last. "list" joins "b" in the object that already stood under "a".
  EXPECT_EQ(Compact(config), R"({"a":{"b":6,"list":["x","y"]},"d":{"e":0.5},"s":"text","t":true})");
}

// Runs all five typed getters on every entry, so each row also proves the refusals. No conversion
// takes place: 2 is no double and 2.0 is no int.
TEST(ConfigTest, GettersAcceptOnlyTheExactJsonType) {
  Config config;
  LoadText(&config, R"({"i": 2, "r": 2.0, "b": true, "s": "x", "l": ["x", "y"],
                        "m": ["x", 1], "e": [], "u": 3000000000, "big": -5000000000,
                        "unsigned": 18446744073709551615,
                        "n": null, "o": {"k": 1}})");
  // `kind` is what GetType reports and the flags are what the getters return. They are kept apart
  // because they can disagree: 3000000000 is kInt although GetInt refuses it (an int ends at
  // 2147483647), and ["x", 1] is kArray although GetStrVec refuses it.
  struct Case {
    const char* path;
    int kind;
    bool is_int, is_double, is_bool, is_string, is_str_vec;
  };
  const Case cases[] = {
      {"i", Config::kInt, true, false, false, false, false},
      {"r", Config::kDouble, false, true, false, false, false},
      {"b", Config::kBool, false, false, true, false, false},
      {"s", Config::kString, false, false, false, true, false},
      {"l", Config::kArray, false, false, false, false, true},
      {"m", Config::kArray, false, false, false, false, false},
      {"e", Config::kArray, false, false, false, false, true},
      {"u", Config::kInt, false, false, false, false, false},          // beyond an int
      {"big", Config::kInt, false, false, false, false, false},        // beyond an int
      {"unsigned", Config::kNone, false, false, false, false, false},  // only unsigned holds it
      {"n", Config::kNone, false, false, false, false, false},
      {"o", Config::kNone, false, false, false, false, false},
      {"missing", Config::kNone, false, false, false, false, false},
      {"o.missing", Config::kNone, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int i = 0;
    double d = 0;
    bool b = false;
    std::string s;
    // Filled beforehand to show that a refused GetStrVec leaves the caller's list alone, without
    // even a partial copy of ["x", 1], whose first element would fit.
    std::vector<std::string> list{"kept"};
    EXPECT_EQ(config.GetType(c.path), c.kind);
    EXPECT_EQ(config.GetInt(c.path, &i), c.is_int);
    EXPECT_EQ(config.GetDouble(c.path, &d), c.is_double);
    EXPECT_EQ(config.GetBool(c.path, &b), c.is_bool);
    EXPECT_EQ(config.GetString(c.path, &s), c.is_string);
    EXPECT_EQ(config.GetStrVec(c.path, &list), c.is_str_vec);
    if (!c.is_str_vec) {
      EXPECT_EQ(list, std::vector<std::string>{"kept"});
    }
  }
  // The table checks only acceptance, so the values themselves are compared here.
  std::vector<std::string> list;
  ASSERT_TRUE(config.GetStrVec("l", &list));
  EXPECT_EQ(list, (std::vector<std::string>{"x", "y"}));
  double real = 0;
  ASSERT_TRUE(config.GetDouble("r", &real));
  EXPECT_EQ(real, 2.0);
}

// In JsonCpp, indexing a mutable object with a missing key inserts a null member. A getter that
// walked the document that way would add "missing": null under "a", and the next save would write
// it out.
TEST(ConfigTest, ReadsNeverChangeTheSavedDocument) {
  Config config;
  LoadText(&config, R"({"a": {"b": 1, "n": null}, "s": "x", "l": [1]})");
  const std::string before = Saved(config);
  StderrCapture capture;
  // Covers a value that exists, gaps at the last part and midway, a null entry, steps through
  // null, a string, an array and a number, and paths without parts. Results are ignored, since
  // only the document matters here.
  for (const char* path : {"a.b", "a.missing", "a.missing.deeper", "missing.x", "a.n", "a.n.x",
                           "s.x", "l.x", "a.b.c", "", ".."}) {
    int i;
    double d;
    bool b;
    std::string s;
    std::vector<std::string> list;
    config.GetInt(path, &i);
    config.GetDouble(path, &d);
    config.GetBool(path, &b);
    config.GetString(path, &s);
    config.GetStrVec(path, &list);
    config.GetType(path);
  }
  // Refused writes leave it as it was too.
  EXPECT_FALSE(config.SetInt("s.deeper.still", 1));
  EXPECT_FALSE(config.SetInt("a.n", 1));  // a null entry takes only null
  // An empty array has no first element to judge its type by, so it is refused, and "a.x" must not
  // remain behind as a null member.
  EXPECT_FALSE(config.SetJson("a.x", "[]"));
  capture.Stop();
  EXPECT_EQ(Saved(config), before);
}

// JsonCpp asserts when a value that is neither object nor null is indexed by name, so Config has
// to check before each step. Arrays count as a dead end too. The record names the part that could
// not be entered, not the whole path.
TEST(ConfigTest, StepsIntoAScalarAreReportedNotAsserted) {
  Config config;
  LoadText(&config, R"({"s": "x", "l": ["y"]})");
  StderrCapture capture;
  int number = 0;
  EXPECT_FALSE(config.GetInt("s.x", &number));
  EXPECT_EQ(config.GetType("l.y"), Config::kNone);
  EXPECT_FALSE(config.SetInt("l.z", 1));
  EXPECT_EQ(
      RecordTexts(capture.Lines()),
      (std::vector<std::string>{"Bad section part:x", "Bad section part:y", "Bad section part:z"}));
}

// Empty parts are dropped, so paths made of dots alone have no parts left and behave like the
// empty path. Without this refusal a setter could overwrite the document's root.
TEST(ConfigTest, EmptyPathsAreRefusedSilently) {
  Config config;
  LoadText(&config, R"({"a": 1})");
  StderrCapture capture;
  for (const char* path : {"", ".", ".."}) {
    SCOPED_TRACE(path);
    int i;
    double d;
    bool b;
    std::string s;
    std::vector<std::string> list;
    EXPECT_FALSE(config.GetInt(path, &i));
    EXPECT_FALSE(config.GetDouble(path, &d));
    EXPECT_FALSE(config.GetBool(path, &b));
    EXPECT_FALSE(config.GetString(path, &s));
    EXPECT_FALSE(config.GetStrVec(path, &list));
    EXPECT_EQ(config.GetType(path), Config::kNone);
    EXPECT_FALSE(config.SetInt(path, 1));
    EXPECT_FALSE(config.SetBool(path, true));
    EXPECT_FALSE(config.SetDouble(path, 1.5));
    EXPECT_FALSE(config.SetString(path, "x"));
    EXPECT_FALSE(config.SetStrVec(path, {"x"}));
    EXPECT_FALSE(config.SetJson(path, "1"));
  }
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(Compact(config), R"({"a":1})");
}

TEST(ConfigTest, LoadsMergeObjectsIntoTheDocumentUnlessAskedToReplace) {
  Config config;
  LoadText(&config, R"({"a": {"x": 1}})");
  LoadText(&config, R"({"a": {"y": 2}, "b": 3})");
  EXPECT_EQ(Compact(config), R"({"a":{"x":1,"y":2},"b":3})");
  // LoadText asserts that the load succeeds, so the ignored 7 is not an error: the load returns
  // true and "a" keeps both members.
  LoadText(&config, R"({"a": 7})");  // a scalar never replaces an object
  // The opposite clash goes the other way: the object replaces the scalar 3 that "b" held.
  LoadText(&config, R"({"b": {"c": 4}} // comments are allowed)");
  EXPECT_EQ(Compact(config), R"({"a":{"x":1,"y":2},"b":{"c":4}})");

  StderrCapture capture;
  // The text breaks off in the middle and the load asks to replace. The old document may be
  // dropped only once the new text has been parsed, or a bad stream would wipe the settings.
  std::istringstream bad("{\"a\": ");
  EXPECT_FALSE(config.Load(bad, true));
  EXPECT_EQ(
      RecordTexts(capture.Lines()),
      std::vector<std::string>{"[rux.Config] Failed to read config stream due to bad format"});
  EXPECT_EQ(Compact(config), R"({"a":{"x":1,"y":2},"b":{"c":4}})");

  LoadText(&config, R"({"z": true})", true);
  EXPECT_EQ(Compact(config), R"({"z":true})");
}

TEST(ConfigTest, FilesRoundTripAndFailuresNameThePath) {
  testing::TempDir dir;
  Config config;
  ASSERT_TRUE(config.SetStrVec("a.b", {"x", "y"}));
  // A whole number on purpose. Written as plain 1 it would load as kInt, and GetDouble, which
  // takes only the exact type, would then refuse it.
  ASSERT_TRUE(config.SetDouble("a.c", 1.0));
  ASSERT_TRUE(config.SaveFile(dir.File("c.json"), 0));

  Config loaded;
  ASSERT_TRUE(loaded.LoadFile(dir.File("c.json"), false));
  EXPECT_EQ(Compact(loaded), Compact(config));
  EXPECT_EQ(loaded.GetType("a.c"), Config::kDouble);  // a real stays a real

  StderrCapture capture;
  EXPECT_FALSE(loaded.LoadFile(dir.File("missing.json"), false));
  // The directory "missing" does not exist, and saving is not expected to create it.
  EXPECT_FALSE(loaded.SaveFile(dir.File("missing/c.json"), 0));
  std::ostringstream out;
  // The format is checked before anything is written, so the stream stays empty.
  EXPECT_FALSE(loaded.Save(out, 1));
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (std::vector<std::string>{
                "[rux.Config] Failed to open config file for reading:" + dir.File("missing.json"),
                "[rux.Config] Failed to open config file for writing:" + dir.File("missing/c.json"),
                "Unsupported config save format:1"}));
}

// Three outcomes are told apart: stored, refused with a record, and refused silently because the
// text does not parse. That is why `stored` and `record` are separate columns.
TEST(ConfigTest, SetJsonStoresOnlyTheValuesItSupports) {
  struct Case {
    const char* text;
    bool stored;
    bool record;  // the unsupported-type record
  };
  // The mixed array ["x", 1] is stored, yet GetStrVec would refuse to read it back, because the
  // getter checks every element.
  const Case cases[] = {
      {"5", true, false},          {"3000000000", true, false}, {"1.5", true, false},
      {"\"s\"", true, false},      {"true", true, false},       {"{\"k\": [1]}", true, false},
      {"[\"x\", 1]", true, false},  // only the first element counts
      {"[1, 2]", false, true},     {"[]", false, true},         {"null", false, true},
      {"{bad", false, false},  // a parse error is silent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Config config;
    StderrCapture capture;
    EXPECT_EQ(config.SetJson("a.b", c.text), c.stored);
    std::vector<std::string> expected;
    if (c.record) expected.push_back(std::string("Unspported type for json_str arg:") + c.text);
    EXPECT_EQ(RecordTexts(capture.Lines()), expected);
    if (c.stored) {
      Json::Value parsed;
      ASSERT_TRUE(ParseJsonText(c.text, &parsed));
      EXPECT_EQ(config.document()["a"]["b"], parsed);
    } else {
      // Each row starts from a fresh Config, so a null document proves that not even the object
      // "a" on the way to "a.b" was created.
      EXPECT_TRUE(config.document().isNull());
    }
  }
}

// Keys stand for paths of their own.
class PrefixedConfig : public Config {
 public:
  // The result is split at its dots like any other path, so the key "n" ends up as member "n" of
  // the object "keys".
  std::string ResolvePath(const std::string& key) const override { return "keys." + key; }
};

TEST(ConfigTest, EveryOperationResolvesItsPathFirst) {
  PrefixedConfig config;
  ASSERT_TRUE(config.SetInt("n", 3));
  EXPECT_EQ(Compact(config), R"({"keys":{"n":3}})");
  // The top level holds only "keys", so a getter that skipped ResolvePath would look for "n" there
  // and find nothing.
  int number = 0;
  EXPECT_TRUE(config.GetInt("n", &number));
  EXPECT_EQ(config.GetType("n"), Config::kInt);
}

class ConfigParamsTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of this suite. The tests later name this service to
  // ParamUtils, which is not handed the repo and so relies on the shared instance.
  static void SetUpTestSuite() { ServiceParamRepo::Instance().Register(TARVEL_RUX_ONLINE_ONEBOX); }
};

TEST(ConfigTest, OnlyAnObjectMergesIntoAnObject) {
  struct Case {
    const char* document;
    const char* loaded;
  };
  const Case cases[] = {
      {"[1, 2]", R"({"a": 1})"},
      {R"({"a": 1})", "[1, 2]"},
      {R"("text")", R"({"a": 1})"},
      {R"({"a": 1})", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.document) + " + " + c.loaded);
    Config config;
    // A fresh document is null and accepts any root, so an array or a string loads here without
    // `replace`. Only the second load meets a document that has a type to defend.
    LoadText(&config, c.document);
    const std::string before = Compact(config);
    StderrCapture capture;
    std::istringstream in(c.loaded);
    EXPECT_FALSE(config.Load(in, false));
    EXPECT_EQ(RecordTexts(capture.Lines()),
              std::vector<std::string>{
                  "[rux.Config] Failed to merge config stream: only an object merges into an "
                  "object"});
    EXPECT_EQ(Compact(config), before);
  }
}

// Null is treated as absent: a new Config, whose whole document is null, and a stored null entry
// both end the walk silently, unlike a step into a number or string.
TEST(ConfigTest, ReadsThroughNullWriteNoRecord) {
  Config fresh;
  Config with_null;
  LoadText(&with_null, R"({"n": null})");
  StderrCapture capture;
  int number = 0;
  EXPECT_FALSE(fresh.GetInt("a.b", &number));
  EXPECT_EQ(fresh.GetType("a"), Config::kNone);
  EXPECT_FALSE(with_null.GetInt("n.x", &number));
  EXPECT_EQ(capture.Stop(), "");
}

// A path of `parts` parts, each "p".
std::string PathOf(size_t parts) {
  // Starts with one part and adds from 1 on, so 3 gives "p.p.p". A count of 0 would still give
  // "p".
  std::string path = "p";
  for (size_t i = 1; i < parts; ++i) path += ".p";
  return path;
}

TEST(ConfigTest, RefusesPathsThatNestTheDocumentBeyondWhatLoadsBack) {
  // The reader takes 1000 levels, the stored value counting as one.
  struct Case {
    size_t parts;
    const char* json;  // stored with SetJson; SetInt when null
    bool stored;
  };
  // Each part adds one object level. An int under 999 parts makes 999 + 1 = 1000 levels and fits.
  // ["x"] and {"k": {}} are two levels deep, so they fit under 998 parts (998 + 2 = 1000) but not
  // under 999.
  const Case cases[] = {
      {999, nullptr, true},        {1000, nullptr, false},  {200000, nullptr, false},
      {998, "[\"x\"]", true},      {999, "[\"x\"]", false}, {998, "{\"k\": {}}", true},
      {999, "{\"k\": {}}", false},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.parts) + " parts, " + (c.json ? c.json : "an int"));
    Config config;
    StderrCapture capture;
    const bool stored =
        c.json ? config.SetJson(PathOf(c.parts), c.json) : config.SetInt(PathOf(c.parts), 1);
    EXPECT_EQ(stored, c.stored);
    std::vector<std::string> expected;
    // The record gives the count instead of the path, which for 200000 parts would run to 399999
    // characters.
    if (!c.stored)
      expected.push_back("Section path too deep:" + std::to_string(c.parts) + " parts");
    EXPECT_EQ(RecordTexts(capture.Lines()), expected);
    if (!c.stored) {
      EXPECT_TRUE(config.document().isNull());
      continue;
    }
    // An accepted path has to survive the trip through a file; otherwise a setter would let in a
    // document that could never be loaded again. The rows reuse one file name, so each save must
    // replace the earlier content.
    ASSERT_TRUE(config.SaveFile(dir.File("deep.json"), 0));
    Config loaded;
    EXPECT_TRUE(loaded.LoadFile(dir.File("deep.json"), true));
    EXPECT_EQ(loaded.document(), config.document());
  }
}

TEST(ConfigTest, AWriteThatFailsIsAFailedSave) {
  Config config;
  ASSERT_TRUE(config.SetString("a", std::string(100000, 'x')));
  StderrCapture capture;
  // On Linux /dev/full opens normally, but every write to it fails as if the disk were full.
  // SaveFile therefore gets past the open and has to notice the failure afterwards.
  EXPECT_FALSE(config.SaveFile("/dev/full", 0));
  std::ostringstream refusing;
  // A stream that is already bad discards output without throwing by default, so Save must look at
  // the stream's state.
  refusing.setstate(std::ios::badbit);
  EXPECT_FALSE(config.Save(refusing, 0));
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (std::vector<std::string>{"[rux.Config] Failed to write config file:/dev/full",
                                      "[rux.Config] Failed to write config stream"}));

  // A small document that fits the stream's buffer fails only as it leaves
  // the buffer.
  Config small;
  ASSERT_TRUE(small.SetInt("a", 1));
  StderrCapture small_capture;
  EXPECT_FALSE(small.SaveFile("/dev/full", 0));
  std::ofstream full("/dev/full");
  ASSERT_TRUE(full.is_open());
  // The test still owns this stream and closes it only at the end of the scope, so Save itself has
  // to flush before it can give a true answer.
  EXPECT_FALSE(small.Save(full, 0));
  EXPECT_EQ(RecordTexts(small_capture.Lines()),
            (std::vector<std::string>{"[rux.Config] Failed to write config file:/dev/full",
                                      "[rux.Config] Failed to write config stream"}));
}

TEST_F(ConfigParamsTest, ReadConfigValueFillsOnlyWhatTheKeyCanHold) {
  Config config;
  // The lookup goes by the string each key constant holds, so the member names must equal those
  // strings.
  LoadText(&config, R"({"TARVEL_RUX_REMOTE_END_SILENCE": 800, "TARVEL_RUX_ONLINE_ASR_MODE": "m",
                        "TARVEL_RUX_ENABLE_CB_PARTIAL": true, "TARVEL_RUX_ASR_HOTWORD": ["h"],
                        "TARVEL_RUX_ENABLE_CB_VOLUME": 1.5, "TARVEL_RUX_SPEED": 3,
                        "TARVEL_RUX_SPEAKER": {"x": 1}})");
  struct Case {
    const std::string* key;
    bool filled;
    Value::Type type;
  };
  const Case cases[] = {
      {&TARVEL_RUX_REMOTE_END_SILENCE, true, Value::kInt},
      {&TARVEL_RUX_ONLINE_ASR_MODE, true, Value::kString},
      {&TARVEL_RUX_ENABLE_CB_PARTIAL, true, Value::kBool},
      {&TARVEL_RUX_ASR_HOTWORD, true, Value::kStrVec},
      {&TARVEL_RUX_ENABLE_CB_VOLUME, false, Value::kUndefined},  // no key is a double
      {&TARVEL_RUX_SPEED, false, Value::kUndefined},             // a string key
      {&TARVEL_RUX_SPEAKER, false, Value::kUndefined},
      {&TARVEL_RUX_TEXT, false, Value::kUndefined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.key);
    StderrCapture quiet;
    // A new Value for each row starts undefined, so the type check below also shows that a refusal
    // leaves it untouched.
    Value value(*c.key);
    EXPECT_EQ(ParamUtils::ReadConfigValue(config, *c.key, &value), c.filled);
    EXPECT_EQ(value.GetType(), c.type);
  }
}

// Of the four config entries only the 800 is taken over. The request already has its own raw-final
// flag, 1.5 fits no key, and the text key is not optional for this intent. The output also takes
// the request's intent.
TEST_F(ConfigParamsTest, ExtractParamsFromConfigAddsTheMissingOptionalKeys) {
  Config config;
  LoadText(&config, R"({"TARVEL_RUX_REMOTE_END_SILENCE": 800, "TARVEL_RUX_RETURN_RAW_FINAL": false,
                        "TARVEL_RUX_ENABLE_CB_VOLUME": 1.5, "TARVEL_RUX_TEXT": "not optional"})");
  Parameter request(TARVEL_RUX_SET_PARAM);
  request.SetParam(TARVEL_RUX_RETURN_RAW_FINAL, true);
  Parameter output;
  StderrCapture quiet;
  ASSERT_TRUE(ParamUtils::Instance().ExtractParamsFromConfig(config, TARVEL_RUX_ONLINE_ONEBOX,
                                                             request, &output));
  EXPECT_EQ(output.GetIntent(), TARVEL_RUX_SET_PARAM);
  EXPECT_EQ(output.GetParamKeys(),
            (std::vector<std::string>{TARVEL_RUX_REMOTE_END_SILENCE, TARVEL_RUX_RETURN_RAW_FINAL}));
  EXPECT_EQ(output.GetParam(TARVEL_RUX_REMOTE_END_SILENCE).AsInt(), 800);
  EXPECT_TRUE(output.GetParam(TARVEL_RUX_RETURN_RAW_FINAL).AsBool());  // the request's own
  // Ends the first capture before the next one starts, so that the two do not overlap.
  quiet.Stop();

  StderrCapture capture;
  EXPECT_FALSE(ParamUtils::Instance().ExtractParamsFromConfig(
      config, TARVEL_RUX_ONLINE_ONEBOX, Parameter("NO_SUCH_INTENT"), &output));
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>{"Service " + TARVEL_RUX_ONLINE_ONEBOX +
                                     " with Intent NO_SUCH_INTENT is unknown"});
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
