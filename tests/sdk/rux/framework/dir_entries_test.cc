/*
 * Pins the fixed table of resource paths that is built from a language and two root directories,
 * /B for the read-only side and /W for the writable one. Some paths contain a folder chosen by the
 * language, and a language without such a folder still yields a usable object, with one log record
 * for each path that wanted it.
 */
#include "sdk/rux/framework/dir_entries.h"

#include <gtest/gtest.h>

#include "quenlo6/rux_keys.h"
#include "tests/support/log_capture.h"

namespace tarvel {
namespace rux {
namespace {

using tarvel::testing::RecordTexts;
using tarvel::testing::StderrCapture;

// Also requires the returned value to carry the key that was asked for, not just the right text.
std::string Entry(const DirEntries& entries, const std::string& key) {
  Value value;
  EXPECT_TRUE(entries.Get(key, &value)) << key;
  EXPECT_EQ(value.GetKey(), key);
  return value.AsString();
}

TEST(DirEntriesTest, LayoutUnderBothDirectories) {
  DirEntries entries("zh_cn", "/B", "/W");
  const struct {
    const std::string& key;
    const char* path;
  } kLayout[] = {
      {TARVEL_RUX_DNN_VAD_PATH, "/B/vad/dnn_vad.config"},
      {TARVEL_RUX_DM_PATH, "/B/dm/"},
      {TARVEL_RUX_HOTWORD_PATH, "/B/hotword/cn/"},
      {TARVEL_RUX_HOTWORD_WRITABLE_PATH, "/W/hotword/cn/"},
      {TARVEL_RUX_LG_PATH, "/B/lg/"},
      {TARVEL_RUX_LOCATION_PATH, "/W/location/"},
      {TARVEL_RUX_LOG_PATH, "/W/logs/"},
      {TARVEL_RUX_ASR_WRITABLE_PATH, "/W/asr/cn/"},
      {TARVEL_RUX_ASR_MODEL_PATH, "/B/asr/cn/"},
      {TARVEL_RUX_TTS_CONFIG_PATH, "/B/tts/"},
      {TARVEL_RUX_TTS_CACHE_PATH, "/B/tts/cache/"},
      {TARVEL_RUX_NLU_MODEL_PATH, "/B/nlu/cn/data/"},
  };
  for (const auto& entry : kLayout) EXPECT_EQ(Entry(entries, entry.key), entry.path);
  // Filled beforehand so that a failed Get that wrote to its output would show.
  Value untouched(TARVEL_RUX_TEXT, "x");
  EXPECT_FALSE(entries.Get(TARVEL_RUX_TEXT, &untouched));
  EXPECT_EQ(untouched.AsString(), "x");
}

TEST(DirEntriesTest, LanguageFolders) {
  EXPECT_EQ(Entry(DirEntries("zh_hk", "/B", "/W"), TARVEL_RUX_HOTWORD_PATH), "/B/hotword/yue/");
  EXPECT_EQ(Entry(DirEntries("en_us", "/B", "/W"), TARVEL_RUX_NLU_MODEL_PATH), "/B/nlu/en/data/");
}

// Five paths contain the language folder (two for hotword, two for asr, one for nlu), hence five
// equal records. The folder becomes empty, which leaves the double slash in "/B/hotword//", while
// paths without a language part are unaffected.
TEST(DirEntriesTest, LanguageWithoutFolderLogsEachUse) {
  StderrCapture capture;
  DirEntries entries("zh_tw", "/B", "/W");
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>(5, "Unknow language setting: zh_tw"));
  EXPECT_EQ(Entry(entries, TARVEL_RUX_HOTWORD_PATH), "/B/hotword//");
  EXPECT_EQ(Entry(entries, TARVEL_RUX_LOCATION_PATH), "/W/location/");
}

TEST(DirEntriesTest, EntriesAreNotModifiable) {
  DirEntries entries("zh_cn", "/B", "/W");
  StderrCapture capture;
  EXPECT_FALSE(entries.Set(TARVEL_RUX_DM_PATH, Value(TARVEL_RUX_DM_PATH, "/elsewhere/")));
  EXPECT_EQ(RecordTexts(capture.Lines()),
            std::vector<std::string>{"Config TARVEL_RUX_DM_PATH is not modifiable"});
  EXPECT_EQ(Entry(entries, TARVEL_RUX_DM_PATH), "/B/dm/");
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
