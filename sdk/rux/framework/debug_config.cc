/*
 * Builds a store of debug parameters during construction and then serves it through the locked
 * helpers of InfoBase. The defaults must go in before the file is applied, because ApplyConfigFile
 * takes a member only if its key is already held with the same type.
 */
#include "sdk/rux/framework/debug_config.h"

#include <vector>

#include "sdk/rux/framework/config_file.h"

namespace tarvel {
namespace rux {

DEFINE_string(debug_config_dir, "/etc/tarvel/debug",
              "folder of the debug configuration files and of the init override file");

namespace {

// A missing file leaves no record, but one that is present and gets refused does.
const ConfigFileStyle kDebugConfigStyle = {/*log_reading=*/false, /*log_open_failure=*/false,
                                           /*log_rejection=*/true,
                                           /*name_key_in_warning=*/false};

// The list is built on first use. At namespace scope it could copy the key strings, which another
// source file defines, before they were constructed.
const std::vector<Value>& DebugDefaults() {
  static const std::vector<Value> defaults = {
      Value(TARVEL_RUX_MODEL_LOCK_TIMEOUT, 20000),
      Value(TARVEL_RUX_PRE_CACHE_LOCAL, 0),
      Value(TARVEL_RUX_POST_CACHE_LOCAL, 0),
      Value(TARVEL_RUX_PRE_CACHE_REMOTE, 0),
      Value(TARVEL_RUX_ADAPTER_NEW_OFFLINE_RECOG, false),
  };
  return defaults;
}

}  // namespace

DebugConfig::DebugConfig(const std::string& language, const std::string& base_dir,
                         const std::string& rw_dir)
    : InfoBase(language, base_dir, rw_dir) {
  Initialize();
}

bool DebugConfig::Set(const std::string& key, const Value& value) { return SetHeld(key, value); }

bool DebugConfig::Get(const std::string& key, Value* value) const { return CopyHeld(key, value); }

std::string DebugConfig::FilePath() const {
  return flag_debug_config_dir + "/debug_rux_config." + ConfigFileLanguage(language());
}

void DebugConfig::Initialize() {
  SetDefaults();
  Load();
}

void DebugConfig::SetDefaults() {
  // The type of each default also fixes what the file and Set may supply later: 0 admits only an
  // int, false only a bool.
  for (const Value& value : DebugDefaults()) AddDefault(value.GetKey(), value);
}

void DebugConfig::Load() {
  Json::Value root;
  if (!ReadConfigFile(FilePath(), kDebugConfigStyle, &root)) return;
  ApplyConfigFile(root, kDebugConfigStyle, {}, this);
}

}  // namespace rux
}  // namespace tarvel
