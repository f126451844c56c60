/*
 * Drives the speech SDK object through its public calls, set-up, settings changes, service
 * requests and clean-up, and checks return values, stored settings and the exact log records each
 * call writes. A fixture gives each of its tests a fresh, not yet initialised object, a temporary
 * read-write directory and a debug folder of its own. Most input travels as a `Parameter` record
 * into `Init` or `SetParam` and is read back from the settings store or from the context store.
 * Log level, verbose level, log file, CPU binding and debug folder are process-wide, so the
 * fixture puts the logging state and debug folder back after each test.
 */
#include "quenlo6/speech_rux.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/tarvel/base/cpu_binding.h"
#include "common/tarvel/base/logging.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/debug_config.h"
#include "sdk/rux/framework/rux_param_buddy_keys.h"
#include "sdk/rux/framework/speech_rux_impl.h"
#include "sdk/rux/services/context_manager/context_manager.h"
#include "sdk/rux/utils/coord_trans.h"
#include "sdk/rux/utils/coord_trans_util.h"
#include "sdk/rux/utils/json_text.h"
#include "tests/support/death_test_style.h"
#include "tests/support/log_capture.h"
#include "tests/support/sync_points.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace rux {
namespace {

using testing::ReadFileText;
using testing::RecordTexts;
using testing::StderrCapture;
using testing::TempDir;
using testing::WriteFileText;

// Tests depend on what this tree ships: version 0.1.0, a server URL of localhost and a
// configuration file for each language they name. The tree serves as the base directory, and tests
// that need a changed file write it under a temporary directory instead.
const std::string kResources = QUENLO6_SOURCE_DIR "/resources";

// Compares whole elements, not substrings, so an expected record must be given in full, including
// trailing dots or spaces.
bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Set-up stops short of `Init`, because many tests first place files in the directories or check
// how an uninitialised object behaves.
class SpeechRuxTest : public ::testing::Test {
 protected:
  // The flag is copied in the initialiser list, before the body overwrites it; the destructor
  // needs that old value. The folder is redirected before the object is made, so nothing it does
  // can pick up a developer's own debug files. The downcast gives tests the implementation's extra
  // calls, such as `ReadVersion` and `GetComponent`.
  SpeechRuxTest() : saved_debug_dir_(flag_debug_config_dir) {
    flag_debug_config_dir = temp_.File("debug");
    std::filesystem::create_directories(flag_debug_config_dir);
    rux_ = static_cast<SpeechRuxImpl*>(SpeechRux::MakeInstance());
  }
  // The object goes first, while its debug folder setting and temporary files are still in place,
  // since members are destroyed after this body. The remaining lines undo what a record may have
  // changed for the whole process; without them a test that raised the log level would hide
  // records from the next one.
  ~SpeechRuxTest() override {
    SpeechRux::DestroyInstance(rux_);
    flag_debug_config_dir = saved_debug_dir_;
    SetLogFile("/dev/tty", true, kDefaultMaxLogSize);
    min_log_level = 0;
    flag_v = 0;
  }

  // No language is given, so `Init` falls back to zh_cn. The read-write directory need not exist
  // yet. The record is returned by value, so a test can add or replace keys without touching other
  // records.
  Parameter InitRecord() const {
    Parameter record(TARVEL_RUX_INIT);
    record.SetParam(TARVEL_RUX_BASE_DIR, kResources);
    record.SetParam(TARVEL_RUX_BASE_DIR_RW, temp_.File("rw"));
    return record;
  }

  // Runs `call` and returns its records' texts.
  template <typename Call>
  static std::vector<std::string> Records(Call call) {
    // Capture begins just before the call, so records from earlier set-up stay out and callers can
    // compare the whole list for equality.
    StderrCapture capture;
    call();
    return RecordTexts(capture.Lines());
  }

  // Fetches the settings store anew on each call, because a clean-up followed by another `Init`
  // replaces it. The object must be initialised. A missing key fails the test but does not stop
  // it.
  Value Setting(const std::string& key) const {
    Value value(key);
    EXPECT_TRUE(rux_->GetInfoSet()->Get(key, &value)) << key;
    return value;
  }

  TempDir temp_;
  std::string saved_debug_dir_;
  // Owned by the fixture and released through `DestroyInstance`; tests may clean it up and
  // initialise it again, but must not destroy it.
  SpeechRuxImpl* rux_;
};

TEST_F(SpeechRuxTest, InitSetsUpDirectoriesSettingsAndVersion) {
  StderrCapture capture;
  ASSERT_TRUE(rux_->Init(InitRecord()));
  std::string text = capture.Stop();
  EXPECT_NE(text.find("] RUX version: 0.1.0\n"), std::string::npos);
  EXPECT_NE(text.find("] Specified RUX language: zh_cn  base directory: " + kResources + "\n"),
            std::string::npos);
  EXPECT_EQ(Setting(TARVEL_RUX_LANGUAGE).AsString(), "zh_cn");
  EXPECT_EQ(Setting(TARVEL_RUX_BASE_DIR).AsString(), kResources + "/tarvel");
  // The version comes back with the newline of its file; it is not trimmed.
  EXPECT_EQ(rux_->ReadVersion(), "0.1.0\n");
  // The read-write directory started out empty, so this file can only have been put there by
  // `Init`.
  EXPECT_TRUE(std::filesystem::exists(temp_.File("rw/tarvel_rw/config/config.en_us")));
  // The default settings share CPU core 0.
  EXPECT_NE(text.find("] Set shared CPU cores: 0\n"), std::string::npos);
  EXPECT_TRUE(flag_bind_cpu);
  EXPECT_EQ(flag_shared_cores, "0");
}

// Walks one object through uninitialised, initialised, cleaned up and initialised again, checking
// the refusals in each state. The records also fix the order of checks: releasing a null service
// reports the state before `Init` and the null argument after it, so the state is checked first.
TEST_F(SpeechRuxTest, StateTable) {
  EXPECT_EQ(Records([&] { EXPECT_FALSE(rux_->SetParam(Parameter())); }),
            std::vector<std::string>{"RUX not ready to service"});
  EXPECT_EQ(Records([&] { EXPECT_EQ(rux_->GetService(TARVEL_RUX_ONLINE_TTS), nullptr); }),
            (std::vector<std::string>{"RUX: Getting TARVEL_RUX_ONLINE_TTS type of service ...",
                                      "RUX not ready to service"}));
  EXPECT_EQ(Records([&] { EXPECT_FALSE(rux_->ReleaseService(nullptr)); }),
            std::vector<std::string>{"RUX not ready to service"});
  EXPECT_EQ(
      Records([&] { EXPECT_FALSE(rux_->Cleanup()); }),
      (std::vector<std::string>{"RUX: Cleaning up environment ...", "RUX not initialized yet"}));

  ASSERT_TRUE(rux_->Init(InitRecord()));
  // The single record shows that the refusal comes before any set-up work, so a repeated `Init`
  // leaves the running object as it was.
  EXPECT_EQ(Records([&] { EXPECT_FALSE(rux_->Init(InitRecord())); }),
            std::vector<std::string>{"RUX already initialized"});
  EXPECT_EQ(Records([&] { EXPECT_EQ(rux_->GetService(""), nullptr); }),
            (std::vector<std::string>{"RUX: Getting  type of service ...",
                                      "Empty service type specified"}));
  EXPECT_EQ(Records([&] { EXPECT_FALSE(rux_->ReleaseService(nullptr)); }),
            std::vector<std::string>{"Parameter 'service' is NULL"});

  // Changes a setting whose file value is localhost, so that the end of the test can tell a store
  // rebuilt from the files from one that survived clean-up.
  Parameter change;
  change.SetParam(TARVEL_RUX_SERVER_URL, "changed.example");
  ASSERT_TRUE(rux_->SetParam(change));
  EXPECT_EQ(
      Records([&] { EXPECT_TRUE(rux_->Cleanup()); }),
      (std::vector<std::string>{"RUX: Cleaning up environment ...",
                                "[rux.ContextManager] Destroyed", "RUX: Cleaned up environment"}));
  // Clean-up brings back the uninitialised state: a second clean-up and a settings change are both
  // refused.
  EXPECT_FALSE(rux_->Cleanup());
  EXPECT_FALSE(rux_->SetParam(change));

  // A new initialisation makes a new settings store from the files.
  ASSERT_TRUE(rux_->Init(InitRecord()));
  EXPECT_EQ(Setting(TARVEL_RUX_SERVER_URL).AsString(), "localhost");
}

// Each bad record breaks one rule: the intent must be the init one, the base directory must be
// present, and unknown keys are refused. The server URL is a valid key for `SetParam` but not for
// `Init`. One record per case means that the check ends at the first fault and runs before other
// set-up is logged.
TEST_F(SpeechRuxTest, InitRecordKeyCheck) {
  Parameter wrong_intent = InitRecord();
  wrong_intent.SetIntent(TARVEL_RUX_SET_PARAM);
  Parameter no_base(TARVEL_RUX_INIT);
  no_base.SetParam(TARVEL_RUX_LANGUAGE, "zh_cn");
  Parameter extra = InitRecord();
  extra.SetParam(TARVEL_RUX_SERVER_URL, "x");
  const std::pair<Parameter, std::string> cases[] = {
      {wrong_intent, "Unexpected intent: TARVEL_RUX_SET_PARAM (expecting TARVEL_RUX_INIT)"},
      {no_base, "Mandatory parameter TARVEL_RUX_BASE_DIR is not given"},
      {extra, "Parameter TARVEL_RUX_SERVER_URL is not supported"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Records([&] { EXPECT_FALSE(rux_->Init(c.first)); }),
              std::vector<std::string>{c.second});
  }
  // The user handle is an accepted init key even when its value is null.
  Parameter with_handle = InitRecord();
  with_handle.SetParam(TARVEL_RUX_USER_HANDLE, nullptr);
  EXPECT_TRUE(rux_->Init(with_handle));
}

// Fails `Init` in several ways on one object and then succeeds with it. No clean-up is called in
// between, so a failed `Init` must leave the object uninitialised by itself.
TEST_F(SpeechRuxTest, FailedInitLeavesObjectReusable) {
  Parameter bad_language = InitRecord();
  bad_language.SetParam(TARVEL_RUX_LANGUAGE, "fr_fr");
  EXPECT_EQ(Records([&] { EXPECT_FALSE(rux_->Init(bad_language)); }).back(),
            "Failed with tarvel base directory settings");
  // Repeating the same call must give the language error again; an object left half initialised
  // would answer that it is already initialised.
  std::vector<std::string> records = Records([&] { EXPECT_FALSE(rux_->Init(bad_language)); });
  EXPECT_TRUE(Contains(records, "Error: Unsupported RUX language: fr_fr"));

  Parameter missing_base = InitRecord();
  missing_base.SetParam(TARVEL_RUX_BASE_DIR, temp_.File("nowhere"));
  EXPECT_FALSE(rux_->Init(missing_base));

  // The log level is valid and the verbose level is not, which shows that the two are applied one
  // after the other and that a failure does not undo the first.
  Parameter bad_vlog = InitRecord();
  bad_vlog.SetParam(TARVEL_RUX_LOG_LEVEL, 1);
  bad_vlog.SetParam(TARVEL_RUX_VLOG_LEVEL, 5);
  EXPECT_EQ(Records([&] { EXPECT_FALSE(rux_->Init(bad_vlog)); }),
            std::vector<std::string>{"Invalid vlog level: 5"});
  EXPECT_EQ(min_log_level.load(), 1);  // applied before the failure
  // Put back by hand because the failed call left it at 1.
  min_log_level = 0;

  Parameter taiwan = InitRecord();
  taiwan.SetParam(TARVEL_RUX_LANGUAGE, "zh_tw");
  EXPECT_TRUE(rux_->Init(taiwan));
}

// The two levels treat bad input differently. Log levels are clamped to 0 to 3, so -1 becomes 0
// and 7 becomes 3, and the call succeeds. Verbose levels are not clamped: -1 is refused and the
// earlier 4 stays.
TEST_F(SpeechRuxTest, LogLevelsAndVerboseLevels) {
  const std::pair<int, int> levels[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 3}};
  for (const auto& level : levels) {
    EXPECT_TRUE(SpeechRuxImpl::ApplyLogLevel(level.first));
    EXPECT_EQ(min_log_level.load(), level.second) << level.first;
  }
  min_log_level = 0;
  EXPECT_TRUE(SpeechRuxImpl::ApplyVlogLevel(4));
  EXPECT_EQ(flag_v, 4);
  EXPECT_FALSE(SpeechRuxImpl::ApplyVlogLevel(-1));
  EXPECT_EQ(flag_v, 4);
}

TEST_F(SpeechRuxTest, LogFileParentsAreCreated) {
  // Neither `logs` nor `deeper` exists, so more than one level of parent directory has to be made.
  const std::string path = temp_.File("logs/deeper/rux.log");
  Parameter record = InitRecord();
  record.SetParam(TARVEL_RUX_LOG_FILE, path);
  ASSERT_TRUE(rux_->Init(record));
  // Takes the log off the file again, since the check further down captures records from stderr.
  SetLogFile("/dev/tty", true, kDefaultMaxLogSize);
  // This record is in the file, so the log file must be applied before `Init` announces its work.
  EXPECT_NE(ReadFileText(path).find("] RUX: Initializing environment ..."), std::string::npos);

  // A plain file stands where a directory would be needed, so creating the parent of `file/x.log`
  // has to fail.
  WriteFileText(temp_.File("file"), "");
  EXPECT_EQ(
      Records([&] { EXPECT_FALSE(SpeechRuxImpl::ApplyLogFile(temp_.File("file/x.log"))); }).back(),
      "Failed creating the parent directories for log file " + temp_.File("file/x.log"));
}

// A record is not applied as a unit: the timeout set before the unsupported key stays at 4321
// although the call returns false. Callers cannot take a false result to mean that nothing
// changed.
TEST_F(SpeechRuxTest, SetParamAppliesKeysInOrderUntilOneFails) {
  ASSERT_TRUE(rux_->Init(InitRecord()));
  Parameter record;
  record.SetParam(TARVEL_RUX_CONNECT_TIMEOUT, 4321);
  record.SetParam(TARVEL_RUX_TEXT, "not a setting");
  EXPECT_EQ(Records([&] { EXPECT_FALSE(rux_->SetParam(record)); }),
            std::vector<std::string>{"Parameter TARVEL_RUX_TEXT is not supported"});
  EXPECT_EQ(Setting(TARVEL_RUX_CONNECT_TIMEOUT).AsInt(), 4321);

  Parameter stored;
  stored.SetParam(TARVEL_RUX_DEVICE_ID, "device-1");
  stored.SetParam(TARVEL_RUX_USER_ID, "user-1");
  stored.SetParam(TARVEL_RUX_ENABLE_CB_VOLUME, true);
  stored.SetParam(TARVEL_RUX_ONLINE_TTS_HOST, "tts.local");
  EXPECT_TRUE(rux_->SetParam(stored));
  EXPECT_EQ(Setting(TARVEL_RUX_DEVICE_ID).AsString(), "device-1");
  EXPECT_EQ(Setting(TARVEL_RUX_USER_ID).AsString(), "user-1");
  EXPECT_TRUE(Setting(TARVEL_RUX_ENABLE_CB_VOLUME).AsBool());
  EXPECT_EQ(Setting(TARVEL_RUX_ONLINE_TTS_HOST).AsString(), "tts.local");

  // A refused value does not spoil the object; the log level change after it is accepted and takes
  // effect.
  Parameter vlog;
  vlog.SetParam(TARVEL_RUX_VLOG_LEVEL, 9);
  EXPECT_FALSE(rux_->SetParam(vlog));
  Parameter level;
  level.SetParam(TARVEL_RUX_LOG_LEVEL, 2);
  EXPECT_TRUE(rux_->SetParam(level));
  EXPECT_EQ(min_log_level.load(), 2);
}

// The edge cases are a slash in first place, where the text before it is empty and the root is
// returned, and no slash at all, which gives the current directory. A backslash does not separate,
// so `logs\rux.log` is one file name. A trailing slash counts as the last one, so `/var/log/`
// gives `/var/log`.
TEST(SpeechRuxParentDirectoryTest, TextBeforeTheLastSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"/rux.log", "/"},         {"/var/log/rux.log", "/var/log"}, {"logs/rux.log", "logs"},
      {"rux.log", "."},          {"logs\\rux.log", "."},           {"//rux.log", "/"},
      {"/var/log/", "/var/log"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SpeechRuxImpl::ParentDirectory(c.first), c.second) << c.first;
}

TEST_F(SpeechRuxTest, LogFileThatCannotBeOpenedIsReported) {
  // The parent directory exists, so the failure comes from opening the file and not from creating
  // its parents. Both ways of setting a log file must report it with the same single record.
  const std::string directory = temp_.File("a_directory");
  std::filesystem::create_directories(directory);
  Parameter record = InitRecord();
  record.SetParam(TARVEL_RUX_LOG_FILE, directory);
  EXPECT_EQ(Records([&] { EXPECT_FALSE(rux_->Init(record)); }),
            std::vector<std::string>{"Failed opening log file " + directory});

  ASSERT_TRUE(rux_->Init(InitRecord()));
  Parameter change;
  change.SetParam(TARVEL_RUX_LOG_FILE, directory);
  EXPECT_EQ(Records([&] { EXPECT_FALSE(rux_->SetParam(change)); }),
            std::vector<std::string>{"Failed opening log file " + directory});
}

TEST_F(SpeechRuxTest, SetParamLogFileSwitchesRecords) {
  ASSERT_TRUE(rux_->Init(InitRecord()));
  // The `later` folder does not exist, so `SetParam` has to create parent directories just as
  // `Init` does.
  const std::string path = temp_.File("later/rux.log");
  Parameter record;
  record.SetParam(TARVEL_RUX_LOG_FILE, path);
  ASSERT_TRUE(rux_->SetParam(record));
  LOG(INFO) << "into the file";
  SetLogFile("/dev/tty", true, kDefaultMaxLogSize);
  EXPECT_NE(ReadFileText(path).find("] into the file\n"), std::string::npos);
}

// The last two comma-separated fields are latitude and longitude; what precedes them, empty fields
// included, is kept. With wgs84, 39.908692,116.397477 is stored as 39.916435,116.410094. The datum
// setting keeps the name the host gave, although the stored coordinates are already BD-09.
TEST_F(SpeechRuxTest, LocationIsConvertedWithTheRecordsDatum) {
  ASSERT_TRUE(rux_->Init(InitRecord()));
  Parameter record;
  record.SetParam(TARVEL_RUX_LOCATION, "city,district,street,,,,39.908692,116.397477");
  record.SetParam(TARVEL_RUX_IN_COORD_SYS, "wgs84");
  ASSERT_TRUE(rux_->SetParam(record));
  // Worked out apart from the code under test.
  EXPECT_EQ(Setting(TARVEL_RUX_LOCATION).AsString(),
            "city,district,street,,,,39.916435,116.410094");
  EXPECT_EQ(Setting(TARVEL_RUX_IN_COORD_SYS).AsString(), "wgs84");

  // Nearly the same place given in another datum must land on nearly the same stored point; only
  // the last latitude digit differs.
  Parameter gcj02;
  gcj02.SetParam(TARVEL_RUX_LOCATION, "street,39.910095,116.403721");
  gcj02.SetParam(TARVEL_RUX_IN_COORD_SYS, "gcj02");
  ASSERT_TRUE(rux_->SetParam(gcj02));
  EXPECT_EQ(Setting(TARVEL_RUX_LOCATION).AsString(), "street,39.916434,116.410094");

  // A BD-09 location is stored exactly as given, not rewritten.
  const std::string native_location = "street,39.9164,116.41";
  // Sets the datum alone, to show that it is remembered and applied to a later record that carries
  // just a location. The short decimals of the location would reveal any reformatting, as
  // converted values are written with six.
  Parameter native;
  native.SetParam(TARVEL_RUX_IN_COORD_SYS, "bd09");
  ASSERT_TRUE(rux_->SetParam(native));
  Parameter bd09;
  bd09.SetParam(TARVEL_RUX_LOCATION, native_location);  // the stored datum is now bd09
  ASSERT_TRUE(rux_->SetParam(bd09));
  EXPECT_EQ(Setting(TARVEL_RUX_LOCATION).AsString(), native_location);

  // The location itself is acceptable, so the unknown datum name is the one cause of the refusal.
  Parameter unknown;
  unknown.SetParam(TARVEL_RUX_LOCATION, native_location);
  unknown.SetParam(TARVEL_RUX_IN_COORD_SYS, "mars");
  EXPECT_EQ(Records([&] { EXPECT_FALSE(rux_->SetParam(unknown)); }),
            std::vector<std::string>{"Unsupported coordinates system: mars"});
}

// A location that cannot be converted would reach the server labelled as
// BD-09: it is refused, and the stored one stays.
TEST_F(SpeechRuxTest, LocationThatCannotBeConvertedIsRefused) {
  ASSERT_TRUE(rux_->Init(InitRecord()));
  const std::string stored = Setting(TARVEL_RUX_LOCATION).AsString();
  // The first two cases have a coordinate pair that is out of range (latitude 139.9) or not
  // numeric, so the pair is reported and then the failed conversion. The last two have fewer than
  // two commas, so no pair is cut out and the conversion record stands alone.
  const struct {
    std::string location;
    std::vector<std::string> records;
  } kCases[] = {
      {"street,139.9,116.4",
       {"Invalid coordinates string: 139.9,116.4",
        "Failed converting location from wgs84: street,139.9,116.4"}},
      {"street,north,east",
       {"Invalid coordinates string: north,east",
        "Failed converting location from wgs84: street,north,east"}},
      {"39.9", {"Failed converting location from wgs84: 39.9"}},
      {"street,39.9", {"Failed converting location from wgs84: street,39.9"}},
  };
  for (const auto& c : kCases) {
    Parameter record;
    record.SetParam(TARVEL_RUX_LOCATION, c.location);
    // The datum is stated in each record, so the expected text does not depend on the one held in
    // the settings.
    record.SetParam(TARVEL_RUX_IN_COORD_SYS, "wgs84");
    EXPECT_EQ(Records([&] { EXPECT_FALSE(rux_->SetParam(record)); }), c.records) << c.location;
    EXPECT_EQ(Setting(TARVEL_RUX_LOCATION).AsString(), stored) << c.location;
  }
}

// Location has a conversion step that other settings lack. Comparing it with the timeout, an
// ordinary setting, checks that this step does not swallow or change the handling of a wrong type:
// the number of records and the final message start must agree.
TEST_F(SpeechRuxTest, MistypedLocationIsRefusedLikeAnyMistypedKey) {
  ASSERT_TRUE(rux_->Init(InitRecord()));
  const std::string stored = Setting(TARVEL_RUX_LOCATION).AsString();
  // A record holds a value of another key's type when the host puts one in.
  Parameter location;
  // Builds an integer value under the timeout's key and files it under the location key; the line
  // for the timeout does the reverse with a text.
  location.SetParam(TARVEL_RUX_LOCATION, Value(TARVEL_RUX_CONNECT_TIMEOUT, 5));
  Parameter timeout;
  timeout.SetParam(TARVEL_RUX_CONNECT_TIMEOUT, Value(TARVEL_RUX_SERVER_URL, "5"));
  const std::vector<std::string> location_records =
      Records([&] { EXPECT_FALSE(rux_->SetParam(location)); });
  const std::vector<std::string> timeout_records =
      Records([&] { EXPECT_FALSE(rux_->SetParam(timeout)); });
  ASSERT_EQ(location_records.size(), timeout_records.size());
  // Stops the test here if there are no records, because calling `back` on an empty vector is
  // undefined. The 26 below is the length of the compared message start, trailing space included.
  ASSERT_FALSE(location_records.empty());
  EXPECT_EQ(location_records.back().substr(0, 26), "Failed setting parameter: ");
  EXPECT_EQ(timeout_records.back().substr(0, 26), "Failed setting parameter: ");
  EXPECT_EQ(Setting(TARVEL_RUX_LOCATION).AsString(), stored);
}

// A reset requested through the settings call must show up in the next turn's context. Each case
// follows the one before on the same object, so the online case, which expects no offline flag,
// also proves that a reset does not carry over into the next turn. An unknown type is accepted and
// resets nothing.
TEST_F(SpeechRuxTest, DialogueResetsReachTheContextStore) {
  ASSERT_TRUE(rux_->Init(InitRecord()));
  ContextManager* context = rux_->GetComponent<ContextManager>();
  ASSERT_NE(context, nullptr);
  const std::pair<const char*, const char*> cases[] = {
      {"offline", R"({"offline_reset":true})"},
      {"online", R"({"online_reset":true})"},
      {"all", R"({"offline_reset":true,"online_reset":true})"},
      {"neither", "null"},
  };
  for (const auto& c : cases) {
    Parameter record;
    record.SetParam(TARVEL_RUX_RESET_DIALOGUE_TYPE, c.first);
    ASSERT_TRUE(rux_->SetParam(record)) << c.first;
    // The reset is set first and the turn started second; the started turn is the one that carries
    // it.
    context->StartTurn();
    Json::Value turn;
    ASSERT_EQ(context->GetContext(&turn), 0);
    EXPECT_EQ(JsonToString(turn["qa_control_param"]), c.second) << c.first;
  }
}

// Application data reaches the context store when path and value come together. Unlike dialogue
// resets, it stays for later turns, which the final checks rely on when they read data stored
// several turns earlier.
TEST_F(SpeechRuxTest, ApplicationDataNeedsPathAndValue) {
  ASSERT_TRUE(rux_->Init(InitRecord()));
  ContextManager* context = rux_->GetComponent<ContextManager>();
  ASSERT_NE(context, nullptr);
  // Starts a turn and returns its context, so every use moves the store one turn on.
  auto next_turn = [&] {
    context->StartTurn();
    Json::Value turn;
    context->GetContext(&turn);
    return turn;
  };

  // A path without a value is no error; the call returns true and stores nothing.
  Parameter path_only;
  path_only.SetParam(TARVEL_RUX_APP_DATA_PATH, "hu_token");
  EXPECT_TRUE(rux_->SetParam(path_only));
  EXPECT_FALSE(next_turn().isMember("hu_token"));

  // Dots in the path name nested objects, and text that parses as JSON is stored as structure. The
  // expected text has its members sorted and its spaces gone, which shows that it was parsed
  // rather than kept as a string.
  Parameter json;
  json.SetParam(TARVEL_RUX_APP_DATA_PATH, "control_param.data");
  json.SetParam(TARVEL_RUX_APP_DATA_VALUE, R"({"song": "x", "n": 2})");
  EXPECT_TRUE(rux_->SetParam(json));
  EXPECT_EQ(JsonToString(next_turn()["control_param"]["data"]), R"({"n":2,"song":"x"})");

  Parameter text;
  text.SetParam(TARVEL_RUX_APP_DATA_PATH, "hu_token");
  text.SetParam(TARVEL_RUX_APP_DATA_VALUE, "not json at all");
  EXPECT_TRUE(rux_->SetParam(text));
  EXPECT_EQ(next_turn()["hu_token"].asString(), "not json at all");

  // Only a text that is JSON as a whole is stored as JSON.
  for (const char* value : {"2024-01-01", "true story", "12 Main St", "[1] tail"}) {
    // Each value starts with valid JSON, such as the number 2024 in the date, so a parser that
    // stopped early would store just that part. The full string must be stored.
    Parameter partly_json;
    partly_json.SetParam(TARVEL_RUX_APP_DATA_PATH, "address");
    partly_json.SetParam(TARVEL_RUX_APP_DATA_VALUE, value);
    EXPECT_TRUE(rux_->SetParam(partly_json));
    EXPECT_EQ(JsonToString(next_turn()["address"]), JsonToString(Json::Value(value))) << value;
  }

  // A path through a plain value is refused by the store; the call itself
  // goes on, and later turns still work.
  Parameter hostile;
  // The token already holds a plain string, so it cannot have a member called `deeper`; the string
  // must survive.
  hostile.SetParam(TARVEL_RUX_APP_DATA_PATH, "hu_token.deeper");
  hostile.SetParam(TARVEL_RUX_APP_DATA_VALUE, "1");
  EXPECT_TRUE(rux_->SetParam(hostile));
  EXPECT_EQ(next_turn()["hu_token"].asString(), "not json at all");

  Parameter zero_byte;
  // The explicit length of 18 (13 letters, the zero byte and 4 letters) keeps the zero byte in the
  // path. Without it the text would end at `control_param`, and the test would write to that path
  // instead.
  zero_byte.SetParam(TARVEL_RUX_APP_DATA_PATH, std::string("control_param\0data", 18));
  zero_byte.SetParam(TARVEL_RUX_APP_DATA_VALUE, "1");
  std::vector<std::string> records = Records([&] { EXPECT_TRUE(rux_->SetParam(zero_byte)); });
  ASSERT_FALSE(records.empty());
  EXPECT_NE(records.back().find(" rejected: the path holds a zero byte"), std::string::npos);
  // The earlier data is still whole, so the refused path was not cut at the zero byte and used.
  EXPECT_EQ(JsonToString(next_turn()["control_param"]["data"]), R"({"n":2,"song":"x"})");
}

// One of the language files exists before `Init`, with content that differs from the shipped one.
// The missing ones must be copied from the base directory, while this one is left alone and is
// also the one the settings are read from.
TEST_F(SpeechRuxTest, RecoveryCopiesMissingFilesAndNeverOverwrites) {
  const std::string rw = temp_.File("rw/tarvel_rw");
  std::filesystem::create_directories(rw + "/config");
  WriteFileText(rw + "/config/config.zh_cn", "{\"TARVEL_RUX_SERVER_URL\": \"kept.local\"}");
  std::vector<std::string> records = Records([&] { ASSERT_TRUE(rux_->Init(InitRecord())); });
  EXPECT_TRUE(Contains(records, "Recovering missing RW file: " + rw + "/config/config.zh_hk ..."));
  EXPECT_TRUE(Contains(records, "Recovering missing RW file: " + rw + "/config/config.en_us ..."));
  EXPECT_FALSE(Contains(records, "Recovering missing RW file: " + rw + "/config/config.zh_cn ..."));
  EXPECT_EQ(ReadFileText(rw + "/config/config.zh_cn"),
            "{\"TARVEL_RUX_SERVER_URL\": \"kept.local\"}");
  EXPECT_EQ(ReadFileText(rw + "/config/config.en_us"),
            ReadFileText(kResources + "/tarvel/config/config.en_us"));
  EXPECT_EQ(Setting(TARVEL_RUX_SERVER_URL).AsString(), "kept.local");
}

// Runs `Init` and clean-up at verbose level 4, the highest these tests see accepted, and searches
// everything written for the key.
TEST_F(SpeechRuxTest, DeploymentAppKeyIsStoredAndNeverLogged) {
  const std::string key = "0123456789ABCDEF0123456789ABCDEF";
  const std::string rw = temp_.File("rw/tarvel_rw");
  std::filesystem::create_directories(rw + "/config");
  WriteFileText(rw + "/config/config.zh_cn", "{\"TARVEL_RUX_APP_KEY\": \"" + key + "\"}");
  Parameter verbose = InitRecord();
  verbose.SetParam(TARVEL_RUX_VLOG_LEVEL, 4);
  StderrCapture capture;
  ASSERT_TRUE(rux_->Init(verbose));
  ASSERT_TRUE(rux_->Cleanup());
  EXPECT_EQ(capture.Stop().find(key), std::string::npos);
  // Reads the key back after a second `Init`; if it had never been loaded, its absence from the
  // log would prove nothing.
  ASSERT_TRUE(rux_->Init(InitRecord()));
  EXPECT_EQ(Setting(TARVEL_RUX_APP_KEY).AsString(), key);
}

// Every language that stores a key keeps its default without a usable one,
// and each outcome is told once.
TEST_F(SpeechRuxTest, DeploymentAppKeyOutcomesPerLanguage) {
  const std::string key = "0123456789ABCDEF0123456789ABCDEF";
  // Each language is tried with a missing, a malformed and a valid key. The first two keep the
  // placeholder and say why. A valid key is stored without a record for zh_cn, whereas en_us
  // reports that it replaces the given key.
  const struct {
    const char* language;
    std::string config;  // empty: the member is missing
    std::string kept;
    std::string record;  // the one record about the key; @ stands for the file
  } kCases[] = {
      {"zh_cn", "", "placeholder",
       "No app key is configured for language zh_cn; the default is kept"},
      {"zh_cn", "0123", "placeholder",
       "The TARVEL_RUX_APP_KEY of config file @ is not 32 upper-case hexadecimal digits; the "
       "default is kept"},
      {"zh_cn", key, key, ""},
      {"en_us", "", "placeholder",
       "No app key is configured for language en_us; the default is kept"},
      {"en_us", "0123", "placeholder",
       "The TARVEL_RUX_APP_KEY of config file @ is not 32 upper-case hexadecimal digits; the "
       "default is kept"},
      {"en_us", key, key,
       "The given app key is replaced by the configured app key of language en_us"},
  };
  for (const auto& c : kCases) {
    // A new directory for each case keeps the configuration file of one case from being found by
    // the next.
    TempDir rw;
    const std::string config_dir = rw.File("tarvel_rw/config");
    std::filesystem::create_directories(config_dir);
    const std::string path = config_dir + "/config." + c.language;
    WriteFileText(path, c.config.empty() ? "{}" : "{\"TARVEL_RUX_APP_KEY\": \"" + c.config + "\"}");
    Parameter record = InitRecord();
    record.SetParam(TARVEL_RUX_BASE_DIR_RW, rw.path());
    record.SetParam(TARVEL_RUX_LANGUAGE, c.language);
    std::vector<std::string> about_key;
    for (const std::string& text : Records([&] { ASSERT_TRUE(rux_->Init(record)); })) {
      // Two spellings are searched because the malformed-key message names the setting and the
      // others speak of an app key.
      if (text.find("app key") != std::string::npos || text.find("APP_KEY") != std::string::npos) {
        about_key.push_back(text);
      }
    }
    std::string expected = c.record;
    // The path is known only at run time, so it is filled in here before the comparison.
    if (expected.find('@') != std::string::npos) expected.replace(expected.find('@'), 1, path);
    // Comparing whole lists also fails when the same outcome is told twice, or when a record
    // appears where none is expected.
    EXPECT_EQ(about_key,
              expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected})
        << c.language << " " << c.config;
    EXPECT_EQ(Setting(TARVEL_RUX_APP_KEY).AsString(), c.kept) << c.language << " " << c.config;
    // An initialised object refuses `Init`, so the next case needs this clean-up.
    ASSERT_TRUE(rux_->Cleanup());
  }
}

// With base and read-write directory the same, there is nothing to copy, so no recovery may be
// logged.
TEST_F(SpeechRuxTest, WithoutRwDirectoryTheBaseServesAsBoth) {
  Parameter record(TARVEL_RUX_INIT);
  record.SetParam(TARVEL_RUX_BASE_DIR, kResources);
  std::vector<std::string> records = Records([&] { ASSERT_TRUE(rux_->Init(record)); });
  for (const std::string& text : records) EXPECT_EQ(text.find("Recovering"), std::string::npos);
  EXPECT_EQ(Setting(TARVEL_RUX_SERVER_URL).AsString(), "localhost");
}

// The file is taken whole or not at all. With both members valid, en_us and lazy loading false
// apply. When lazy loading is the number 1 and not a boolean, the valid en_us beside it is dropped
// too and the defaults zh_cn and true return. A bad file never makes `Init` fail.
TEST_F(SpeechRuxTest, OverrideFileSuppliesLanguageOnlyWhenWhollyValid) {
  const std::string path = flag_debug_config_dir + "/rux_backdoor";
  WriteFileText(path, "{\"TARVEL_RUX_LANGUAGE\": \"en_us\", \"TARVEL_RUX_LAZY_LOADING\": false}");
  std::vector<std::string> records = Records([&] { ASSERT_TRUE(rux_->Init(InitRecord())); });
  EXPECT_TRUE(Contains(records, "RUX backdoor file effective"));
  EXPECT_TRUE(Contains(records, "RUX lazy loading: false"));
  EXPECT_EQ(Setting(TARVEL_RUX_LANGUAGE).AsString(), "en_us");
  ASSERT_TRUE(rux_->Cleanup());

  WriteFileText(path, "{\"TARVEL_RUX_LANGUAGE\": \"en_us\", \"TARVEL_RUX_LAZY_LOADING\": 1}");
  records = Records([&] { ASSERT_TRUE(rux_->Init(InitRecord())); });
  EXPECT_TRUE(Contains(records, "File: " + path + ": Invalid TARVEL_RUX_LAZY_LOADING value: 1"));
  EXPECT_TRUE(Contains(records, "RUX lazy loading: true"));
  EXPECT_EQ(Setting(TARVEL_RUX_LANGUAGE).AsString(), "zh_cn");
  ASSERT_TRUE(rux_->Cleanup());

  WriteFileText(path, "{\"TARVEL_RUX_LANGUAGE\": \"klingon\"}");
  records = Records([&] { ASSERT_TRUE(rux_->Init(InitRecord())); });
  EXPECT_TRUE(Contains(records, "File: " + path + ": Invalid TARVEL_RUX_LANGUAGE value: klingon"));
  ASSERT_TRUE(rux_->Cleanup());

  WriteFileText(path, "not json");
  records = Records([&] { ASSERT_TRUE(rux_->Init(InitRecord())); });
  EXPECT_TRUE(Contains(records, "Failed parsing file: " + path));
}

// The base holds an empty `tarvel` folder, so configuration files are missing as well; `Init` must
// still succeed. The version record then ends right after its label.
TEST_F(SpeechRuxTest, MissingVersionFileGivesEmptyVersion) {
  TempDir base;
  std::filesystem::create_directories(base.File("tarvel"));
  Parameter record(TARVEL_RUX_INIT);
  record.SetParam(TARVEL_RUX_BASE_DIR, base.path());
  std::vector<std::string> records = Records([&] { ASSERT_TRUE(rux_->Init(record)); });
  EXPECT_TRUE(Contains(records, "File " + base.File("tarvel/VERSION") + " not exists ..."));
  EXPECT_TRUE(Contains(records, "RUX version: "));
}

// Logging and the CPU-binding flags belong to the process; initialising two
// objects on two threads must change them one at a time.
TEST_F(SpeechRuxTest, TwoObjectsInitialiseOnTwoThreadsAtOnce) {
  // Made on the test's own thread, so that just the two `Init` calls run at the same time.
  SpeechRux* other = SpeechRux::MakeInstance();
  Parameter other_record = InitRecord();
  // Separate read-write directories keep the two from copying files to the same place, leaving the
  // process-wide state as what they share.
  other_record.SetParam(TARVEL_RUX_BASE_DIR_RW, temp_.File("other_rw"));
  other_record.SetParam(TARVEL_RUX_VLOG_LEVEL, 1);
  StderrCapture quiet;
  // Each flag is written by one thread and read after both joins, so neither needs to be atomic.
  bool first = false;
  bool second = false;
  std::thread one([&] { first = rux_->Init(InitRecord()); });
  std::thread two([&] { second = other->Init(other_record); });
  one.join();
  two.join();
  quiet.Stop();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(flag_shared_cores, "0");
  // The fixture releases its own object but does not know this one.
  SpeechRux::DestroyInstance(other);
}

// Settings, override and version files are read only when they are regular
// files: a FIFO in their place would block initialisation for ever.
class SpeechRuxFileKindDeathTest : public SpeechRuxTest {
 private:
  testing::ThreadsafeDeathTestStyle style_;
};

TEST_F(SpeechRuxFileKindDeathTest, FifosInPlaceOfTheFilesAreRefused) {
  TempDir base;
  std::filesystem::create_directories(base.File("tarvel"));
  const std::string version = base.File("tarvel/VERSION");
  const std::string config = temp_.File("rw/tarvel_rw/config/config.zh_cn");
  const std::string backdoor = flag_debug_config_dir + "/rux_backdoor";
  std::filesystem::create_directories(temp_.File("rw/tarvel_rw/config"));
  for (const std::string& path : {version, config, backdoor}) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
  }
  Parameter record = InitRecord();
  record.SetParam(TARVEL_RUX_BASE_DIR, base.path());
  // Exit code 0 means that `Init` succeeded in spite of three refused files. The pattern also
  // fixes the order in which they are tried: override file, configuration, version.
  EXPECT_EXIT(
      {
        alarm(tarvel::testing::kWaitDeadlineMs / 1000);  // a hang fails as a signal
        std::_Exit(rux_->Init(record) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      // The child makes folders of its own.
      "Not a regular file: [^\n]*/rux_backdoor\n.*Failed opening file: [^\n]*/rux_backdoor\n"
      ".*Not a regular file: [^\n]*/config.zh_cn\n.*Failed opening config file: "
      "[^\n]*/config.zh_cn\n.*Not a regular file: [^\n]*/VERSION\n.*Failed reading "
      "[^\n]*/VERSION\n");
}

TEST_F(SpeechRuxTest, OversizedConfigurationFileIsRefused) {
  const std::string config = temp_.File("rw/tarvel_rw/config/config.zh_cn");
  std::filesystem::create_directories(temp_.File("rw/tarvel_rw/config"));
  // Trailing spaces keep the JSON valid, so size is the only ground for refusal. The JSON text
  // comes on top of 1048576 spaces, which puts the file over the limit.
  WriteFileText(config, "{\"TARVEL_RUX_SERVER_URL\": \"big.local\"}" + std::string(1048576, ' '));
  std::vector<std::string> records = Records([&] { ASSERT_TRUE(rux_->Init(InitRecord())); });
  EXPECT_TRUE(Contains(records, "File " + config + " is larger than 1048576 bytes"));
  EXPECT_TRUE(Contains(records, "Failed opening config file: " + config));
  // The oversized file's big.local must not get in, and `Init` goes on with the default server
  // URL.
  EXPECT_EQ(Setting(TARVEL_RUX_SERVER_URL).AsString(), "localhost");
}

// Two calls share one capture and one record is expected: the null pointer is reported and does no
// harm, and destroying an object that was never initialised writes nothing.
TEST(SpeechRuxLifetimeTest, DestroyInstance) {
  StderrCapture capture;
  SpeechRux::DestroyInstance(nullptr);
  SpeechRux::DestroyInstance(SpeechRux::MakeInstance());  // never initialised: no clean-up
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>{"Invalid SpeechRux instance (being NULL)"});
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
