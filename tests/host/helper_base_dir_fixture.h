#ifndef TESTS_HOST_HELPER_BASE_DIR_FIXTURE_H_
#define TESTS_HOST_HELPER_BASE_DIR_FIXTURE_H_

#include <json/json.h>

#include <filesystem>
#include <string>

#include "host/host_settings.h"
#include "sdk/rux/framework/debug_config.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace testing {

// A helpers' base directory of its own: the SDK's layout with a
// configuration file whose settings (server hosts, host-to-address map) the
// test chooses, set as g_config_path for the life of the object.
class HelperBaseDir {
 public:
  HelperBaseDir() : saved_debug_dir_(rux::flag_debug_config_dir) {
    rux::flag_debug_config_dir = temp_.File("debug");
    std::filesystem::create_directories(temp_.File("tarvel/config"));
    WriteFileText(temp_.File("tarvel/VERSION"), "test\n");
    rux::g_config_path = temp_.path();
  }
  ~HelperBaseDir() { rux::flag_debug_config_dir = saved_debug_dir_; }
  HelperBaseDir(const HelperBaseDir&) = delete;
  HelperBaseDir& operator=(const HelperBaseDir&) = delete;

  // Writes the Mandarin configuration file with `settings`.
  void Configure(const Json::Value& settings) {
    Json::StreamWriterBuilder builder;
    WriteFileText(temp_.File("tarvel/config/config.zh_cn"), Json::writeString(builder, settings));
  }

  const std::string& path() const { return temp_.path(); }
  std::string File(const std::string& name) const { return temp_.File(name); }

 private:
  TempDir temp_;
  std::string saved_debug_dir_;
};

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_HOST_HELPER_BASE_DIR_FIXTURE_H_
