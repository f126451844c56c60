/*
 * Exercises the single front that routes each key to the store holding it: general parameters,
 * directory entries, the language's config file or the debug file. Config files must be in place
 * before the InfoSet is built, since the values they give are read back straight after
 * construction. Refused calls return false, log one record and change nothing. The last test
 * shares one InfoSet between threads, so Get and Set have to be synchronized inside it.
 */
#include "sdk/rux/framework/info_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/debug_config_keys.h"
#include "sdk/rux/framework/dir_entries_keys.h"
#include "sdk/rux/framework/rux_param_buddy_keys.h"
#include "tests/sdk/rux/framework/settings_test_dirs.h"
#include "tests/support/log_capture.h"

namespace tarvel {
namespace rux {
namespace {

using tarvel::testing::RecordTexts;
using tarvel::testing::StderrCapture;
using testing::Read;

// Each of the first four reads is answered from a different source: a built-in default, a path
// derived from the base directory, the config file (750) and the debug file (4).
TEST(InfoSetTest, KeysReachTheStoreThatHoldsThem) {
  testing::SettingsDirs dirs;
  dirs.WriteConfig("zh_cn", R"({"TARVEL_RUX_REMOTE_END_SILENCE": 750})");
  dirs.WriteDebugConfig("zh_cn", R"({"TARVEL_RUX_PRE_CACHE_REMOTE": 4})");
  InfoSet info("zh_cn", dirs.base(), dirs.rw());
  EXPECT_EQ(Read(info, TARVEL_RUX_LOG_FILE).AsString(), "/dev/tty");
  EXPECT_EQ(Read(info, TARVEL_RUX_TTS_CACHE_PATH).AsString(), dirs.base() + "/tts/cache/");
  EXPECT_EQ(Read(info, TARVEL_RUX_REMOTE_END_SILENCE).AsInt(), 750);
  EXPECT_EQ(Read(info, TARVEL_RUX_PRE_CACHE_REMOTE).AsInt(), 4);

  // Writes are routed in the same way, and a written value takes the place of the one loaded from
  // a file, as 900 does for 750.
  EXPECT_TRUE(info.Set(TARVEL_RUX_LANGUAGE, Value(TARVEL_RUX_LANGUAGE, "zh_hk")));
  EXPECT_TRUE(info.Set(TARVEL_RUX_REMOTE_END_SILENCE, Value(TARVEL_RUX_REMOTE_END_SILENCE, 900)));
  EXPECT_TRUE(info.Set(TARVEL_RUX_PRE_CACHE_REMOTE, Value(TARVEL_RUX_PRE_CACHE_REMOTE, 5)));
  EXPECT_EQ(Read(info, TARVEL_RUX_LANGUAGE).AsString(), "zh_hk");
  EXPECT_EQ(Read(info, TARVEL_RUX_REMOTE_END_SILENCE).AsInt(), 900);
  EXPECT_EQ(Read(info, TARVEL_RUX_PRE_CACHE_REMOTE).AsInt(), 5);
}

// The location path has no language part, so even zh_tw, which has no folder of its own, gets the
// same path.
TEST(InfoSetTest, LocationPathIsUnderTheReadWriteDirectoryInEveryLanguage) {
  testing::SettingsDirs dirs;
  for (const char* language : {"zh_cn", "zh_hk", "zh_tw", "en_us"}) {
    InfoSet info(language, dirs.base(), dirs.rw());
    EXPECT_EQ(Read(info, TARVEL_RUX_LOCATION_PATH).AsString(), dirs.rw() + "/location/");
  }
}

TEST(InfoSetTest, Refusals) {
  testing::SettingsDirs dirs;
  InfoSet info("zh_cn", dirs.base(), dirs.rw());
  StderrCapture capture;
  // The key does have a registered type, but no store holds it, and that is what "not registered"
  // means in the record. Get logs the same text as Set.
  EXPECT_FALSE(info.Set(TARVEL_RUX_HOST_NAME, Value(TARVEL_RUX_HOST_NAME, "host")));
  Value untouched(TARVEL_RUX_TEXT, "kept");
  EXPECT_FALSE(info.Get(TARVEL_RUX_HOST_NAME, &untouched));
  EXPECT_FALSE(info.Set(TARVEL_RUX_DM_PATH, Value(TARVEL_RUX_DM_PATH, "/x/")));
  EXPECT_FALSE(info.Set(TARVEL_RUX_VERSION, Value(TARVEL_RUX_VERSION, "1")));
  // The type is compared before the read-only rule: an int value for this string key gives the
  // type record, although the key could not be written anyway.
  EXPECT_FALSE(info.Set(TARVEL_RUX_VERSION, Value(TARVEL_RUX_LOG_LEVEL, 1)));
  EXPECT_FALSE(info.Set(TARVEL_RUX_LOG_LEVEL, Value(TARVEL_RUX_LOG_FILE, "3")));
  // Six refused calls, six records, compared in call order.
  EXPECT_EQ(RecordTexts(capture.Lines()),
            (std::vector<std::string>{
                "Info Set: Parameter key TARVEL_RUX_HOST_NAME not registered",
                "Info Set: Parameter key TARVEL_RUX_HOST_NAME not registered",
                "Config TARVEL_RUX_DM_PATH is not modifiable",
                "Parameter TARVEL_RUX_VERSION is read only",
                "Type for parameter TARVEL_RUX_VERSION (int) does not match the expected one "
                "(string)",
                "Type for parameter TARVEL_RUX_LOG_LEVEL (string) does not match the expected one "
                "(int)"}));
  EXPECT_EQ(untouched.GetKey(), TARVEL_RUX_TEXT);
  EXPECT_EQ(untouched.AsString(), "kept");
  EXPECT_EQ(Read(info, TARVEL_RUX_LOG_LEVEL).AsInt(), 0);
  EXPECT_EQ(Read(info, TARVEL_RUX_DM_PATH).AsString(), dirs.base() + "/dm/");
}

// The deployment's keys and a key handed in must never reach a log, whatever
// the language, the files and the requests.
TEST(InfoSetTest, AppKeysNeverReachTheLog) {
  const std::string configured = "0123456789ABCDEF0123456789ABCDEF";
  const std::string given = "AAAABBBBCCCCDDDDEEEEFFFF00001111";
  // Differs from the configured key just in the case of its letters.
  const std::string malformed = "0123456789abcdef0123456789abcdef";
  testing::SettingsDirs dirs;
  dirs.WriteConfig("zh_cn", R"({"TARVEL_RUX_APP_KEY": ")" + malformed + R"("})");
  dirs.WriteConfig("zh_hk", R"({"TARVEL_RUX_APP_KEY": ")" + configured + R"("})");
  // The second member is an int for a key registered as bool, so a key is also present while a
  // type mismatch is handled.
  dirs.WriteConfig("en_us",
                   R"({"TARVEL_RUX_APP_KEY": ")" + configured + R"(", "TARVEL_RUX_USE_SPEEX": 1})");
  dirs.WriteDebugConfig("zh_cn", R"({"TARVEL_RUX_APP_KEY": ")" + configured + R"("})");
  StderrCapture capture;
  for (const char* language : {"zh_cn", "zh_hk", "zh_tw", "en_us"}) {
    InfoSet info(language, dirs.base(), dirs.rw());
    info.Set(TARVEL_RUX_APP_KEY, Value(TARVEL_RUX_APP_KEY, given));
    // The value travels under another string key here, and in the next two calls under keys that
    // refuse writes, so refusal records are covered as well as accepted writes.
    info.Set(TARVEL_RUX_APP_KEY, Value(TARVEL_RUX_TEXT, given));
    info.Set(TARVEL_RUX_DM_PATH, Value(TARVEL_RUX_DM_PATH, given));
    info.Set(TARVEL_RUX_VERSION, Value(TARVEL_RUX_VERSION, given));
    Value key;
    info.Get(TARVEL_RUX_APP_KEY, &key);
  }
  const std::string log = capture.Stop();
  // Proves that the app key was mentioned at all; with an empty log the searches below would pass
  // without showing anything.
  EXPECT_NE(log.find("app key"), std::string::npos);
  for (const std::string& secret : {configured, given, malformed}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

// Readers on several threads while one thread writes: every read sees one
// whole value that was written.
TEST(InfoSetTest, ReadsNeverSeeHalfAWrite) {
  testing::SettingsDirs dirs;
  InfoSet info("zh_cn", dirs.base(), dirs.rw());
  // The two texts differ in both length and letter, so a mix of them, such as 4096 characters of
  // 'b', equals neither and is counted as a bad read.
  const std::string long_text(4096, 'a');
  const std::string other_text(8192, 'b');
  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!done) {
        Value value;
        if (!info.Get(TARVEL_RUX_USER_INFO_ID, &value)) ++bad_reads;
        const std::string& text = value.AsString();
        // An empty text is accepted because a reader may run before the first Set.
        if (!text.empty() && text != long_text && text != other_text) ++bad_reads;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    const std::string& text = i % 2 == 0 ? long_text : other_text;
    ASSERT_TRUE(info.Set(TARVEL_RUX_USER_INFO_ID, Value(TARVEL_RUX_USER_INFO_ID, text)));
  }
  // Has to come before the joins, since the readers loop until they see it.
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(bad_reads, 0);
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
