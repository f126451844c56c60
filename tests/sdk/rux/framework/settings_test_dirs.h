#ifndef TESTS_SDK_RUX_FRAMEWORK_SETTINGS_TEST_DIRS_H_
#define TESTS_SDK_RUX_FRAMEWORK_SETTINGS_TEST_DIRS_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sdk/rux/framework/debug_config.h"
#include "sdk/rux/framework/info_set.h"
#include "sdk/rux/framework/settings_source.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace rux {
namespace testing {

// The value a store or a settings set holds for `key`, which it must hold.
template <typename Settings>
Value Read(const Settings& settings, const std::string& key) {
  Value value;
  EXPECT_TRUE(settings.Get(key, &value)) << key;
  return value;
}

// The records without those that making a UUID writes (every configuration
// store makes one for its user id).
inline std::vector<std::string> WithoutUuidRecords(const std::vector<std::string>& records) {
  std::vector<std::string> kept;
  for (const std::string& record : records) {
    if (record.rfind("uuid ", 0) != 0) kept.push_back(record);
  }
  return kept;
}

// Hands out the settings it is given, as an SDK object hands out its own.
class FixedSettings : public SettingsSource {
 public:
  explicit FixedSettings(InfoSet* info) : info_(info) {}
  InfoSet* GetInfoSet() override { return info_; }

 private:
  InfoSet* info_;
};

// A read-only and a read-write resource directory and a debug folder under
// one temporary folder; the debug folder is the debug configuration folder
// while the object lives.
class SettingsDirs {
 public:
  SettingsDirs()
      : base_(temp_.path() + "/tarvel"),
        rw_(temp_.path() + "/tarvel_rw"),
        debug_(temp_.path() + "/debug"),
        saved_debug_dir_(flag_debug_config_dir) {
    std::filesystem::create_directories(base_);
    std::filesystem::create_directories(rw_ + "/config");
    std::filesystem::create_directories(debug_);
    flag_debug_config_dir = debug_;
  }
  ~SettingsDirs() { flag_debug_config_dir = saved_debug_dir_; }

  const std::string& base() const { return base_; }
  const std::string& rw() const { return rw_; }
  const std::string& debug() const { return debug_; }

  std::string ConfigPath(const std::string& language) const {
    return rw_ + "/config/config." + language;
  }
  std::string DebugConfigPath(const std::string& language) const {
    return debug_ + "/debug_rux_config." + language;
  }
  void WriteConfig(const std::string& language, const std::string& text) const {
    tarvel::testing::WriteFileText(ConfigPath(language), text);
  }
  void WriteDebugConfig(const std::string& language, const std::string& text) const {
    tarvel::testing::WriteFileText(DebugConfigPath(language), text);
  }
  void WriteVersion(const std::string& text) const {
    tarvel::testing::WriteFileText(base_ + "/VERSION", text);
  }

 private:
  tarvel::testing::TempDir temp_;
  std::string base_;
  std::string rw_;
  std::string debug_;
  std::string saved_debug_dir_;
};

}  // namespace testing
}  // namespace rux
}  // namespace tarvel

#endif  // TESTS_SDK_RUX_FRAMEWORK_SETTINGS_TEST_DIRS_H_
