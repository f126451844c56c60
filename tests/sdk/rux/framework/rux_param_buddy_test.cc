/*
 * Checks what a RuxParamBuddy holds once built from a language and two directories, and how Set()
 * accepts, refuses or replaces a value. Each test lays out its version and configuration files
 * before it builds the store, then compares the values read back and the records written to
 * stderr. Captures that begin after construction leave out the record about the missing version
 * file.
 */
#include "sdk/rux/framework/rux_param_buddy.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "quenlo6/rux_keys.h"
#include "tests/sdk/rux/framework/settings_test_dirs.h"
#include "tests/support/log_capture.h"

namespace tarvel {
namespace rux {
namespace {

using tarvel::testing::RecordTexts;
using tarvel::testing::StderrCapture;
using testing::Read;

// The three keys are distinct and all well formed, 32 characters from 0-9 and A-F, so the value
// read back tells which source won, and the given key is never passed over for its shape.
const char kHongKongKey[] = "0123456789ABCDEF0123456789ABCDEF";
const char kEnglishKey[] = "FEDCBA9876543210FEDCBA9876543210";
const char kGivenKey[] = "AAAABBBBCCCCDDDDEEEEFFFF00001111";

// Makes a whole JSON object with one member. The key is pasted in unescaped, so it must not
// contain quotes or backslashes.
std::string AppKeyMember(const std::string& key) {
  return std::string(R"({"TARVEL_RUX_APP_KEY": ")") + key + R"("})";
}

TEST(RuxParamBuddyTest, Defaults) {
  testing::SettingsDirs dirs;
  RuxParamBuddy store("zh_cn", dirs.base(), dirs.rw());
  // Later tests rely on this default: reading "placeholder" after a Set() shows that no key was
  // stored.
  EXPECT_EQ(Read(store, TARVEL_RUX_APP_KEY).AsString(), "placeholder");
  // Stays "." although the constructor was given another base directory; the argument does not
  // show up in this parameter.
  EXPECT_EQ(Read(store, TARVEL_RUX_BASE_DIR).AsString(), ".");
  EXPECT_EQ(Read(store, TARVEL_RUX_LANGUAGE).AsString(), "zh_cn");
  EXPECT_EQ(Read(store, TARVEL_RUX_LOG_FILE).AsString(), "/dev/tty");
  EXPECT_EQ(Read(store, TARVEL_RUX_LOG_LEVEL).AsInt(), 0);
  EXPECT_EQ(Read(store, TARVEL_RUX_VLOG_LEVEL).AsInt(), 1);
  EXPECT_EQ(Read(store, TARVEL_RUX_USER_INFO_ID).AsString(), "");
  EXPECT_EQ(Read(store, TARVEL_RUX_VERSION).AsString(), "");
}

TEST(RuxParamBuddyTest, VersionFileIsKeptWhole) {
  testing::SettingsDirs dirs;
  dirs.WriteVersion("1.2.3\r\nbuild 45\n");
  StderrCapture capture;
  RuxParamBuddy store("zh_cn", dirs.base(), dirs.rw());
  EXPECT_EQ(capture.Stop(), "");
  // The carriage return, the second line and the final newline all have to survive, so trimming
  // the text or reading just one line would fail here.
  EXPECT_EQ(Read(store, TARVEL_RUX_VERSION).AsString(), "1.2.3\r\nbuild 45\n");
}

TEST(RuxParamBuddyTest, MissingOrUnreadableVersionFile) {
  testing::SettingsDirs dirs;
  const std::string path = dirs.base() + "/VERSION";
  {
    StderrCapture capture;
    RuxParamBuddy store("zh_cn", dirs.base(), dirs.rw());
    EXPECT_EQ(RecordTexts(capture.Lines()),
              std::vector<std::string>{"File " + path + " not exists ..."});
    EXPECT_EQ(Read(store, TARVEL_RUX_VERSION).AsString(), "");
  }
  // A directory under the file's name passes the check for existence but cannot be read as a file.
  // Unlike removed permissions, this also works when the tests run as root.
  std::filesystem::create_directory(path);
  StderrCapture capture;
  RuxParamBuddy store("zh_cn", dirs.base(), dirs.rw());
  std::vector<std::string> records = RecordTexts(capture.Lines());
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back(), "Failed reading " + path);
  EXPECT_EQ(Read(store, TARVEL_RUX_VERSION).AsString(), "");
}

TEST(RuxParamBuddyTest, SetRefusals) {
  testing::SettingsDirs dirs;
  RuxParamBuddy store("zh_cn", dirs.base(), dirs.rw());
  StderrCapture capture;
  EXPECT_FALSE(store.Set(TARVEL_RUX_VERSION, Value(TARVEL_RUX_VERSION, "9.9")));
  // Both wrong in type and aimed at a read-only parameter: the record expected for it names the
  // type, so the type is checked first.
  EXPECT_FALSE(store.Set(TARVEL_RUX_VERSION, Value(TARVEL_RUX_ERROR_CODE, 9)));
  // The text "2" is not converted to the number 2. The Value's own key differs from the parameter
  // here, and the record names the parameter being set.
  EXPECT_FALSE(store.Set(TARVEL_RUX_LOG_LEVEL, Value(TARVEL_RUX_TEXT, "2")));
  EXPECT_FALSE(store.Set(TARVEL_RUX_LOG_LEVEL, Value()));
  EXPECT_FALSE(store.Set(TARVEL_RUX_SERVER_URL, Value(TARVEL_RUX_SERVER_URL, "x")));
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (std::vector<std::string>{
                "Parameter TARVEL_RUX_VERSION is read only",
                "Type for parameter TARVEL_RUX_VERSION (int) does not match the expected one "
                "(string)",
                "Type for parameter TARVEL_RUX_LOG_LEVEL (string) does not match the expected one "
                "(int)",
                "Type for parameter TARVEL_RUX_LOG_LEVEL (undefined) does not match the expected "
                "one (int)",
                "Parameter TARVEL_RUX_SERVER_URL is not configurable"}));
  // Refused calls must leave the old values in place. The accepted one after them, taking the
  // level from 0 to 2, shows that the refusals came from the values and not from the parameter.
  EXPECT_EQ(Read(store, TARVEL_RUX_VERSION).AsString(), "");
  EXPECT_EQ(Read(store, TARVEL_RUX_LOG_LEVEL).AsInt(), 0);
  EXPECT_TRUE(store.Set(TARVEL_RUX_LOG_LEVEL, Value(TARVEL_RUX_LOG_LEVEL, 2)));
  EXPECT_EQ(Read(store, TARVEL_RUX_LOG_LEVEL).AsInt(), 2);
}

// What each language keeps of a given key, and the record that says so.
TEST(RuxParamBuddyTest, AppKeyPerLanguage) {
  const struct {
    const char* language;
    std::string kept;
    std::vector<std::string> records;
  } kCases[] = {
      {"zh_cn", kGivenKey, {}},
      {"zh_hk",
       kHongKongKey,
       {"The given app key is replaced by the configured app key of language zh_hk"}},
      {"en_us",
       kEnglishKey,
       {"The given app key is replaced by the configured app key of language en_us"}},
      {"zh_tw",
       "placeholder",
       {"The app key is not stored for language zh_tw; the current one is kept"}},
  };
  // Both files are present for every case, so en_us ending with its own key proves that the store
  // picks the file by language. zh_tw has no file, and its record differs from the one for a
  // language whose key is merely unconfigured.
  testing::SettingsDirs dirs;
  dirs.WriteConfig("zh_hk", AppKeyMember(kHongKongKey));
  dirs.WriteConfig("en_us", AppKeyMember(kEnglishKey));
  for (const auto& c : kCases) {
    RuxParamBuddy store(c.language, dirs.base(), dirs.rw());
    StderrCapture capture;
    // Set() returns true even where the given key is replaced or dropped, so success does not mean
    // that this value was stored; only the records and the value read back tell.
    EXPECT_TRUE(store.Set(TARVEL_RUX_APP_KEY, Value(TARVEL_RUX_APP_KEY, kGivenKey)));
    EXPECT_EQ(RecordTexts(capture.Lines()), c.records) << c.language;
    EXPECT_EQ(Read(store, TARVEL_RUX_APP_KEY).AsString(), c.kept) << c.language;
  }
}

// The store reads its configured key silently: the initialisation reports
// what is wrong with it.
TEST(RuxParamBuddyTest, UnconfiguredOrMalformedKeyKeepsTheCurrentOne) {
  // The third text holds a well-formed key beside another member and still counts as unconfigured.
  // The last two fail by the key itself: one is in lower case, the other has 16 characters instead
  // of 32.
  const char* const kConfigs[] = {
      nullptr,  // no file
      R"({"TARVEL_RUX_REMOTE_END_SILENCE": 700})",
      R"({"TARVEL_RUX_APP_KEY": "0123456789ABCDEF0123456789ABCDEF", "TARVEL_RUX_USE_SPEEX": 1})",
      R"({"TARVEL_RUX_APP_KEY": "0123456789abcdef0123456789abcdef"})",
      R"({"TARVEL_RUX_APP_KEY": "0123456789ABCDEF"})",
  };
  for (const char* config : kConfigs) {
    // New directories for each case keep the previous configuration from standing in for the one
    // under test, above all in the case without a file.
    testing::SettingsDirs dirs;
    if (config != nullptr) dirs.WriteConfig("zh_hk", config);
    StderrCapture construction;
    RuxParamBuddy store("zh_hk", dirs.base(), dirs.rw());
    std::vector<std::string> records = RecordTexts(construction.Lines());
    // Needs at least one record to be there, which holds because these directories never get a
    // VERSION file.
    records.erase(records.begin());  // the missing version file
    EXPECT_EQ(records, std::vector<std::string>{}) << (config ? config : "no file");
    StderrCapture capture;
    EXPECT_TRUE(store.Set(TARVEL_RUX_APP_KEY, Value(TARVEL_RUX_APP_KEY, kGivenKey)));
    EXPECT_EQ(RecordTexts(capture.Lines()),
              std::vector<std::string>{
                  "No app key is configured for language zh_hk; the current one is kept"});
    EXPECT_EQ(Read(store, TARVEL_RUX_APP_KEY).AsString(), "placeholder");
  }
}

TEST(RuxParamBuddyTest, WellFormedAppKeys) {
  EXPECT_TRUE(IsWellFormedAppKey(kHongKongKey));
  EXPECT_FALSE(IsWellFormedAppKey(""));
  // One character short and one too many, 31 and 33, on either side of the required 32.
  EXPECT_FALSE(IsWellFormedAppKey("0123456789ABCDEF0123456789ABCDE"));
  EXPECT_FALSE(IsWellFormedAppKey("0123456789ABCDEF0123456789ABCDEFF"));
  // These two have the right length and differ from a valid key in the last character alone: G is
  // no hexadecimal digit, and a lower-case f is refused as well.
  EXPECT_FALSE(IsWellFormedAppKey("0123456789ABCDEF0123456789ABCDEG"));
  EXPECT_FALSE(IsWellFormedAppKey("0123456789ABCDEF0123456789ABCDEf"));
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
