/*
 * Exercises the settings store that ParamConfig fills while it is constructed: built-in defaults
 * first, then the members of one JSON file chosen by language. The tests write that file into
 * temporary directories, build a store, and compare both the values read back and the exact log
 * records. A file with a bad member must leave the defaults untouched as a whole, while a
 * correctly typed member whose key the store lacks is skipped by itself. After loading, Set
 * applies its own check of key and type.
 */
#include "sdk/rux/framework/param_config.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/debug_config_keys.h"
#include "tests/sdk/rux/framework/settings_test_dirs.h"
#include "tests/support/log_capture.h"

namespace tarvel {
namespace rux {
namespace {

using tarvel::testing::RecordTexts;
using tarvel::testing::StderrCapture;
using testing::Read;

// store_ stays null until Build() runs, so a test must call it before reading store_. dirs_ is
// declared first, which means it is constructed before the store and destroyed after it.
class ParamConfigTest : public ::testing::Test {
 protected:
  // Builds a zh_cn store and returns the records it wrote.
  std::vector<std::string> Build() {
    // Loading happens inside the ParamConfig constructor, so the capture has to exist before the
    // store is created or the records would be missed.
    StderrCapture capture;
    store_.reset(new ParamConfig("zh_cn", dirs_.base(), dirs_.rw()));
    return testing::WithoutUuidRecords(RecordTexts(capture.Lines()));
  }
  std::string Path() const { return dirs_.ConfigPath("zh_cn"); }

  testing::SettingsDirs dirs_;
  std::unique_ptr<ParamConfig> store_;
};

// The value as text: ints in decimal, bools as true or false.
std::string ValueText(const Value& value) {
  // The type name is part of the text, so a default of the right digits but the wrong type still
  // fails: "int 0" and "string 0" differ. A type without a case of its own comes out as its number
  // and matches no expected default.
  switch (value.GetType()) {
    case Value::kInt:
      return "int " + std::to_string(value.AsInt());
    case Value::kBool:
      return value.AsBool() ? "bool true" : "bool false";
    case Value::kString:
      return "string " + value.AsString();
    default:
      return "type " + std::to_string(static_cast<int>(value.GetType()));
  }
}

TEST_F(ParamConfigTest, DefaultsWithoutFile) {
  // A missing file is not fatal: it costs one extra record and the store keeps its defaults.
  EXPECT_EQ(Build(), (std::vector<std::string>{"Reading config file: " + Path(),
                                               "Failed opening config file: " + Path()}));
  // Pointers to the keys let the loop read by key and also print the key name on failure. The dump
  // directory is the one default here that depends on the fixture, because it is built from the rw
  // directory.
  const std::pair<const std::string*, std::string> kDefaults[] = {
      {&TARVEL_RUX_AKM_MODEL_THREAD_NUM, "int 2"},
      {&TARVEL_RUX_ASR_MODEL_THREAD_NUM, "int 2"},
      {&TARVEL_RUX_AUDIO_DUMP_DIR, "string " + dirs_.rw() + "/audio_dump"},
      {&TARVEL_RUX_CONNECT_TIMEOUT, "int 1000"},
      {&TARVEL_RUX_DEVICE_ID, "string "},
      {&TARVEL_RUX_DUMP_MEM_STATE, "bool false"},
      {&TARVEL_RUX_ENABLE_CB_PARTIAL, "bool true"},
      {&TARVEL_RUX_ENABLE_CB_VOLUME, "bool false"},
      {&TARVEL_RUX_ENABLE_MEM_WATCH, "bool false"},
      {&TARVEL_RUX_ENABLE_SHARE_CPU, "bool true"},
      {&TARVEL_RUX_KEYWORDS_ACOUSTIC_MODEL, "string final.mdl"},
      {&TARVEL_RUX_IN_COORD_SYS, "string bd09"},
      {&TARVEL_RUX_LOCATION, "string ,,,,,,0.000000,0.000000"},
      {&TARVEL_RUX_MEM_WATCH_INTERVAL, "int 120000"},
      {&TARVEL_RUX_OFFLINE_MAX_QUERY_LENGTH, "int 0"},
      {&TARVEL_RUX_OFFLINE_MAX_QUERY_TIME, "int 0"},
      {&TARVEL_RUX_OUT_COORD_SYS, "string bd09"},
      {&TARVEL_RUX_PSM_MODEL_THREAD_NUM, "int 2"},
      {&TARVEL_RUX_RECREATE_AKM_PER_QUERY, "int 0"},
      {&TARVEL_RUX_RECREATE_REC_PER_QUERY, "int 0"},
      {&TARVEL_RUX_REMOTE_END_SILENCE, "int 600"},
      {&TARVEL_RUX_REMOTE_START_SILENCE, "int 5000"},
      {&TARVEL_RUX_SEND_FINAL_FROM_RESULT, "bool false"},
      {&TARVEL_RUX_SERVER_READY_TIMEOUT, "int 1000"},
      {&TARVEL_RUX_SHARE_CPU_CORES, "string 0"},
      {&TARVEL_RUX_USE_SPEEX, "bool true"},
      {&TARVEL_RUX_ONLINE_ASR_URI, "string "},
      {&TARVEL_RUX_ONLINE_VERSION, "string 41000"},
      {&TARVEL_RUX_ONESHOT_PREFIX_TIME, "int 0"},
      {&TARVEL_RUX_ONLINE_TTS_HOST, "string localhost"},
      {&TARVEL_RUX_SERVER_URL, "string localhost"},
      {&TARVEL_RUX_HOST_IP_MAP, "string localhost:127.0.0.1;localhost:127.0.0.1"},
      {&TARVEL_RUX_TTS_ONLINE_TIMEOUT, "int 300"},
      {&TARVEL_RUX_VAD_ENERGY_THRESHOLD, "int -1"},
  };
  for (const auto& entry : kDefaults) {
    EXPECT_EQ(ValueText(Read(*store_, *entry.first)), entry.second) << *entry.first;
  }
  // The 35th, a new UUID for each store.
  const Value user_id = Read(*store_, TARVEL_RUX_USER_ID);
  // The value differs on each run, so just its shape is checked: 128 bits written as hex digits
  // without hyphens make 32 characters.
  EXPECT_EQ(user_id.GetType(), Value::kString);
  EXPECT_EQ(user_id.AsString().size(), 32u);
}

TEST_F(ParamConfigTest, GoodFileOverridesDefaults) {
  dirs_.WriteConfig("zh_cn", R"(// deployment settings
{
  "TARVEL_RUX_REMOTE_END_SILENCE": 800,  /* ms */
  "TARVEL_RUX_USE_SPEEX": false,
  "TARVEL_RUX_SERVER_URL": "asr.example.test",
  "TARVEL_RUX_VAD_ENERGY_THRESHOLD": -2147483648
})");
  // A file that loads cleanly leaves just the "Reading" record; any extra record would mean a
  // member was refused or skipped.
  EXPECT_EQ(Build(), std::vector<std::string>{"Reading config file: " + Path()});
  EXPECT_EQ(Read(*store_, TARVEL_RUX_REMOTE_END_SILENCE).AsInt(), 800);
  EXPECT_FALSE(Read(*store_, TARVEL_RUX_USE_SPEEX).AsBool());
  EXPECT_EQ(Read(*store_, TARVEL_RUX_SERVER_URL).AsString(), "asr.example.test");
  // 2147483648 does not fit an int, so the negated literal has a wider type; the comparison is
  // still by value.
  EXPECT_EQ(Read(*store_, TARVEL_RUX_VAD_ENERGY_THRESHOLD).AsInt(), -2147483648);
  EXPECT_EQ(Read(*store_, TARVEL_RUX_REMOTE_END_SILENCE).GetKey(), TARVEL_RUX_REMOTE_END_SILENCE);
}

// Every file here also holds a good member that sorts before the bad one, so
// a file that was applied in part would show.
TEST_F(ParamConfigTest, RejectedFileAppliesNothing) {
  const std::string good = R"("TARVEL_RUX_CONNECT_TIMEOUT": 5, )";
  // The number is the type found in the file. The cases give 0 for null, 1 for a string, 3 for an
  // int, 4 for a number with a fraction and 7 for an array. An integer outside the int range is
  // reported as 0, even at 18446744073709551615, the largest unsigned 64-bit value. One too big
  // for 64 bits is reported as 4, the same as 800.0.
  auto type_record = [this](int type, const std::string& key, const std::string& expected) {
    return "Unexpected type (" + std::to_string(type) + ") for parameter " + key +
           " in config file " + Path() + ". Expecting " + expected;
  };
  // Text that parses but has the wrong shape gets the format record: a top level that is not an
  // object, or an object as a member's value. Text that cannot be parsed gets the parse record.
  // The 5000 nested arrays are balanced, yet land in the second group, so nesting that deep is
  // refused by the parser.
  const std::string format_record = "Unexpected format in config file: " + Path();
  const std::string parse_record = "Failed parsing config file: " + Path();
  const struct {
    std::string text;
    std::string record;
  } kCases[] = {
      {"{" + good + R"("TARVEL_RUX_REMOTE_END_SILENCE": "800"})",
       type_record(1, "TARVEL_RUX_REMOTE_END_SILENCE", "int")},
      {"{" + good + R"("TARVEL_RUX_REMOTE_END_SILENCE": 800.0})",
       type_record(4, "TARVEL_RUX_REMOTE_END_SILENCE", "int")},
      {"{" + good + R"("TARVEL_RUX_USE_SPEEX": 1})",
       type_record(3, "TARVEL_RUX_USE_SPEEX", "bool")},
      {"{" + good + R"("TARVEL_RUX_SERVER_URL": ["a"]})",
       type_record(7, "TARVEL_RUX_SERVER_URL", "string")},
      {"{" + good + R"("TARVEL_RUX_REMOTE_END_SILENCE": null})",
       type_record(0, "TARVEL_RUX_REMOTE_END_SILENCE", "int")},
      // Integers an int cannot hold, up to and beyond 64 bits.
      {"{" + good + R"("TARVEL_RUX_REMOTE_END_SILENCE": 2147483648})",
       type_record(0, "TARVEL_RUX_REMOTE_END_SILENCE", "int")},
      {"{" + good + R"("TARVEL_RUX_REMOTE_END_SILENCE": -2147483649})",
       type_record(0, "TARVEL_RUX_REMOTE_END_SILENCE", "int")},
      {"{" + good + R"("TARVEL_RUX_REMOTE_END_SILENCE": 18446744073709551615})",
       type_record(0, "TARVEL_RUX_REMOTE_END_SILENCE", "int")},
      {"{" + good + R"("TARVEL_RUX_REMOTE_END_SILENCE": 99999999999999999999999})",
       type_record(4, "TARVEL_RUX_REMOTE_END_SILENCE", "int")},
      // A name no key has carries nothing but null.
      {"{" + good + R"("TARVEL_RUX_ZZZ": 1})", type_record(3, "TARVEL_RUX_ZZZ", "undefined")},
      {"{" + good + R"("TARVEL_RUX_REMOTE_END_SILENCE": {"value": 800}})", format_record},
      {R"([{"TARVEL_RUX_CONNECT_TIMEOUT": 5}])", format_record},
      {"null", format_record},
      {"5", format_record},
      {R"("TARVEL_RUX_CONNECT_TIMEOUT")", format_record},
      {"{" + good, parse_record},
      {"", parse_record},
      {std::string(5000, '[') + std::string(5000, ']'), parse_record},
  };
  // Each case overwrites the same file and builds a new store, so no value carries over from the
  // case before.
  for (const auto& c : kCases) {
    dirs_.WriteConfig("zh_cn", c.text);
    EXPECT_EQ(Build(), (std::vector<std::string>{"Reading config file: " + Path(), c.record}))
        << c.text.substr(0, 100);
    // The good member asks for 5, so reading the default 1000 shows that it was not applied ahead
    // of the rejection. The message is cut to 100 characters because the nested case is 10000
    // long.
    EXPECT_EQ(Read(*store_, TARVEL_RUX_CONNECT_TIMEOUT).AsInt(), 1000) << c.text.substr(0, 100);
    EXPECT_EQ(Read(*store_, TARVEL_RUX_REMOTE_END_SILENCE).AsInt(), 600);
  }
}

// LOG_FILE and MODEL_LOCK_TIMEOUT have values of the right type, so the file passes the type
// check, but this store has no such entries. The unknown name gets through because its value is
// null; with 1 as its value it would reject the whole file, as the TARVEL_RUX_ZZZ case shows.
// REMOTE_END_SILENCE must still become 700.
TEST_F(ParamConfigTest, MemberOfAKeyThisStoreLacksIsLeftOut) {
  dirs_.WriteConfig("zh_cn", R"({
    "TARVEL_RUX_LOG_FILE": "/tmp/x.log",
    "TARVEL_RUX_MODEL_LOCK_TIMEOUT": 5,
    "TARVEL_RUX_REMOTE_END_SILENCE": 700,
    "TARVEL_RUX_UNKNOWN": null
  })");
  EXPECT_EQ(Build(), (std::vector<std::string>{
                         "Reading config file: " + Path(),
                         "Key: TARVEL_RUX_LOG_FILE: Unexpected value type: undefined",
                         "Key: TARVEL_RUX_MODEL_LOCK_TIMEOUT: Unexpected value type: undefined",
                         "Key: TARVEL_RUX_UNKNOWN: Unexpected value type: undefined"}));
  EXPECT_EQ(Read(*store_, TARVEL_RUX_REMOTE_END_SILENCE).AsInt(), 700);
  // The explicit std::string gives the braced list a single element type, which the range-for
  // needs to deduce it.
  for (const std::string& key :
       {TARVEL_RUX_LOG_FILE, TARVEL_RUX_MODEL_LOCK_TIMEOUT, std::string("TARVEL_RUX_UNKNOWN")}) {
    EXPECT_FALSE(store_->Has(key)) << key;
  }
}

TEST_F(ParamConfigTest, LanguageChoosesTheFile) {
  dirs_.WriteConfig("zh_cn", R"({"TARVEL_RUX_REMOTE_END_SILENCE": 801})");
  dirs_.WriteConfig("zh_hk", R"({"TARVEL_RUX_REMOTE_END_SILENCE": 802})");
  dirs_.WriteConfig("en_us", R"({"TARVEL_RUX_REMOTE_END_SILENCE": 803})");
  // Each file holds a different number, so the value read tells which file was used. zh_tw gets no
  // file of its own here and must resolve to the zh_cn path, giving 801.
  const struct {
    const char* language;
    int silence;
    const char* file_language;
  } kCases[] = {{"zh_cn", 801, "zh_cn"},
                {"zh_hk", 802, "zh_hk"},
                {"en_us", 803, "en_us"},
                {"zh_tw", 801, "zh_cn"}};
  for (const auto& c : kCases) {
    ParamConfig store(c.language, dirs_.base(), dirs_.rw());
    EXPECT_EQ(store.FilePath(), dirs_.ConfigPath(c.file_language));
    EXPECT_EQ(Read(store, TARVEL_RUX_REMOTE_END_SILENCE).AsInt(), c.silence) << c.language;
  }
}

TEST_F(ParamConfigTest, SetChecksKeyAndType) {
  // Built before the capture below starts, so that the loading records do not mix with those of
  // Set.
  Build();
  StderrCapture capture;
  // The int is wrapped under ERROR_CODE, a key that takes ints. Wrapping 1 under ENABLE_CB_PARTIAL
  // would already be refused by the Value constructor, and Set would not get an int to reject. The
  // LOG_FILE value below is typed correctly, so there the key itself is the reason for the
  // refusal.
  EXPECT_FALSE(store_->Set(TARVEL_RUX_ENABLE_CB_PARTIAL, Value(TARVEL_RUX_ERROR_CODE, 1)));
  EXPECT_FALSE(store_->Set(TARVEL_RUX_LOG_FILE, Value(TARVEL_RUX_LOG_FILE, "x")));
  EXPECT_TRUE(
      store_->Set(TARVEL_RUX_ENABLE_CB_PARTIAL, Value(TARVEL_RUX_ENABLE_CB_PARTIAL, false)));
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (std::vector<std::string>{"Type for parameter TARVEL_RUX_ENABLE_CB_PARTIAL (int) does "
                                      "not match the expected one (bool)",
                                      "Parameter TARVEL_RUX_LOG_FILE is not configurable"}));
  EXPECT_FALSE(Read(*store_, TARVEL_RUX_ENABLE_CB_PARTIAL).AsBool());
}

// Both stores share language and directories, so the differing ids must come from the construction
// itself and not from a file or a process-wide value.
TEST_F(ParamConfigTest, EveryStoreGetsItsOwnUserId) {
  ParamConfig first("zh_cn", dirs_.base(), dirs_.rw());
  ParamConfig second("zh_cn", dirs_.base(), dirs_.rw());
  EXPECT_NE(Read(first, TARVEL_RUX_USER_ID).AsString(),
            Read(second, TARVEL_RUX_USER_ID).AsString());
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
