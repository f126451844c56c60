/*
 * Pins how the debug settings store finds its file, what it answers without one, and how it treats
 * bad members and bad writes. Files are written through a fresh SettingsDirs before the store is
 * built, because the constructor is what loads them. Stderr capture starts before the call whose
 * records are compared, since the full list of records is expected.
 */
#include "sdk/rux/framework/debug_config.h"

#include <gtest/gtest.h>

#include "quenlo6/rux_keys.h"
#include "tests/sdk/rux/framework/settings_test_dirs.h"
#include "tests/support/log_capture.h"

namespace tarvel {
namespace rux {
namespace {

using tarvel::testing::RecordTexts;
using tarvel::testing::StderrCapture;
using testing::Read;

// The flag must still hold its default when this runs, so a test in the same process that points
// it elsewhere has to put it back.
TEST(DebugConfigTest, FolderIsAStringFlagWithAFixedDefault) {
  EXPECT_EQ(flag_debug_config_dir, "/etc/tarvel/debug");
  auto* flags = FlagRegistry<std::string>::Instance();
  ASSERT_EQ(flags->count("debug_config_dir"), 1u);
  // Compares addresses, because an entry tied to a copy with an equal value would not be enough.
  EXPECT_EQ(flags->at("debug_config_dir").storage, &flag_debug_config_dir);
  EXPECT_EQ(flags->at("debug_config_dir").default_value, "/etc/tarvel/debug");
}

TEST(DebugConfigTest, MissingFileIsSilent) {
  testing::SettingsDirs dirs;
  StderrCapture capture;
  DebugConfig store("zh_cn", dirs.base(), dirs.rw());
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(Read(store, TARVEL_RUX_MODEL_LOCK_TIMEOUT).AsInt(), 20000);
  EXPECT_EQ(Read(store, TARVEL_RUX_PRE_CACHE_LOCAL).AsInt(), 0);
  EXPECT_EQ(Read(store, TARVEL_RUX_POST_CACHE_LOCAL).AsInt(), 0);
  EXPECT_EQ(Read(store, TARVEL_RUX_PRE_CACHE_REMOTE).AsInt(), 0);
  EXPECT_FALSE(Read(store, TARVEL_RUX_ADAPTER_NEW_OFFLINE_RECOG).AsBool());
}

// zh_tw shares the zh_cn file, while en_us has its own. The timeout of 100 stands just in the
// zh_cn file, so the English store still answers 20000.
TEST(DebugConfigTest, FileOfTheLanguageInTheFlagFolder) {
  testing::SettingsDirs dirs;
  dirs.WriteDebugConfig("zh_cn", R"({"TARVEL_RUX_MODEL_LOCK_TIMEOUT": 100})");
  dirs.WriteDebugConfig("en_us", R"({"TARVEL_RUX_ADAPTER_NEW_OFFLINE_RECOG": true})");
  DebugConfig taiwan("zh_tw", dirs.base(), dirs.rw());
  EXPECT_EQ(taiwan.FilePath(), dirs.debug() + "/debug_rux_config.zh_cn");
  EXPECT_EQ(Read(taiwan, TARVEL_RUX_MODEL_LOCK_TIMEOUT).AsInt(), 100);
  DebugConfig english("en_us", dirs.base(), dirs.rw());
  EXPECT_EQ(english.FilePath(), dirs.debug() + "/debug_rux_config.en_us");
  EXPECT_TRUE(Read(english, TARVEL_RUX_ADAPTER_NEW_OFFLINE_RECOG).AsBool());
  EXPECT_EQ(Read(english, TARVEL_RUX_MODEL_LOCK_TIMEOUT).AsInt(), 20000);
}

// A key this store does not hold costs one warning and is left out, but the rest of the file
// counts: PRE_CACHE_LOCAL still becomes 3.
TEST(DebugConfigTest, UnheldMemberWarningLeavesTheKeyOut) {
  testing::SettingsDirs dirs;
  dirs.WriteDebugConfig("zh_cn", R"({"TARVEL_RUX_PRE_CACHE_LOCAL": 3,
                                     "TARVEL_RUX_REMOTE_END_SILENCE": 700})");
  StderrCapture capture;
  DebugConfig store("zh_cn", dirs.base(), dirs.rw());
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>{"Unexpected value type: undefined"});
  EXPECT_EQ(Read(store, TARVEL_RUX_PRE_CACHE_LOCAL).AsInt(), 3);
  EXPECT_FALSE(store.Has(TARVEL_RUX_REMOTE_END_SILENCE));
}

// A wrong type for a held key discards the whole file: the timeout of 100 is valid by itself, yet
// it stays at 20000.
TEST(DebugConfigTest, RejectedFileKeepsDefaults) {
  testing::SettingsDirs dirs;
  dirs.WriteDebugConfig("zh_cn", R"({"TARVEL_RUX_MODEL_LOCK_TIMEOUT": 100,
                                     "TARVEL_RUX_PRE_CACHE_LOCAL": true})");
  StderrCapture capture;
  DebugConfig store("zh_cn", dirs.base(), dirs.rw());
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>{"Unexpected type (6) for parameter TARVEL_RUX_PRE_CACHE_LOCAL "
                                     "in config file " +
                                     dirs.DebugConfigPath("zh_cn") + ". Expecting int"});
  EXPECT_EQ(Read(store, TARVEL_RUX_MODEL_LOCK_TIMEOUT).AsInt(), 20000);
}

TEST(DebugConfigTest, SetChecksKeyAndType) {
  testing::SettingsDirs dirs;
  DebugConfig store("zh_cn", dirs.base(), dirs.rw());
  StderrCapture capture;
  // A bool value for an int key is refused with one record; the accepted write after it adds none.
  EXPECT_FALSE(store.Set(TARVEL_RUX_PRE_CACHE_LOCAL, Value(TARVEL_RUX_USE_OLD_CONTEXT, true)));
  EXPECT_TRUE(store.Set(TARVEL_RUX_PRE_CACHE_LOCAL, Value(TARVEL_RUX_PRE_CACHE_LOCAL, 9)));
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>{"Type for parameter TARVEL_RUX_PRE_CACHE_LOCAL (bool) does "
                                     "not match the expected one (int)"});
  EXPECT_EQ(Read(store, TARVEL_RUX_PRE_CACHE_LOCAL).AsInt(), 9);
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
