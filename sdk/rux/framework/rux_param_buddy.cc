/*
 * Holds the SDK-wide parameters and decides which app key a store ends up with. The constructor
 * fills in defaults, reads the VERSION file of the base directory and, for zh_hk and en_us, reads
 * the app key of the language's configuration file into a member. Set works under the writer lock:
 * it looks up the held value and overwrites it, except that the version is refused and an app key
 * goes through ApplyAppKey, which picks between the given, the configured and the current key.
 */
#include "sdk/rux/framework/rux_param_buddy.h"

#include <cctype>

#include "common/tarvel/base/file_util.h"
#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/small_file.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/config_file.h"
#include "sdk/rux/framework/language.h"
#include "sdk/rux/framework/param_config.h"

namespace tarvel {
namespace rux {
namespace {

// Read silently: the configuration store reads the same file and reports
// what is wrong with it.
const ConfigFileStyle kSilentStyle = {false, false, false, false};

}  // namespace

bool IsWellFormedAppKey(const std::string& key) {
  if (key.size() != 32) return false;
  for (char c : key) {
    // isxdigit also accepts a to f, hence the islower test: '7' and 'A' pass, 'a' and 'G' fail.
    // The casts matter because these functions are undefined for negative char values other than
    // EOF.
    if (!std::isxdigit(static_cast<unsigned char>(c)) ||
        std::islower(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

ConfiguredAppKey ReadConfiguredAppKey(const std::string& config_path, std::string* key) {
  Json::Value root;
  if (!ReadConfigFile(config_path, kSilentStyle, &root)) return ConfiguredAppKey::kMissing;
  // find gives null for an absent member, where operator[] on this non-const value would add one.
  const Json::Value* member =
      root.find(TARVEL_RUX_APP_KEY.data(), TARVEL_RUX_APP_KEY.data() + TARVEL_RUX_APP_KEY.size());
  if (member == nullptr) return ConfiguredAppKey::kMissing;
  // The file passed its check, so the member is a string.
  if (!IsWellFormedAppKey(member->asString())) return ConfiguredAppKey::kMalformed;
  *key = member->asString();
  return ConfiguredAppKey::kFound;
}

RuxParamBuddy::RuxParamBuddy(const std::string& language, const std::string& base_dir,
                             const std::string& rw_dir)
    : InfoBase(language, base_dir, rw_dir) {
  RegisterDefaults();
  // Only set aside here: the held app key keeps its default until Set is called for it.
  LoadConfiguredAppKey();
}

bool RuxParamBuddy::Set(const std::string& key, const Value& value) {
  WriterMutexLock lock(&lock_);
  Value* held = WritableValue(key, value);
  if (held == nullptr) return false;
  if (key == TARVEL_RUX_VERSION) {
    LOG(ERROR) << "Parameter " << key << " is read only";
    return false;
  }
  if (key == TARVEL_RUX_APP_KEY) {
    // True whatever ApplyAppKey does: the store may now hold the given key, the configured one or
    // the one it had before.
    ApplyAppKey(held, value);
    return true;
  }
  *held = value;
  return true;
}

bool RuxParamBuddy::Get(const std::string& key, Value* value) const { return CopyHeld(key, value); }

void RuxParamBuddy::RegisterDefaults() {
  SetDefaults();
  LoadVersion();
}

void RuxParamBuddy::SetDefaults() {
  auto add = [this](const std::string& key, auto value) { AddDefault(key, Value(key, value)); };
  add(TARVEL_RUX_APP_KEY, "placeholder");
  add(TARVEL_RUX_BASE_DIR, ".");
  add(TARVEL_RUX_LANGUAGE, "zh_cn");
  add(TARVEL_RUX_LOG_FILE, "/dev/tty");
  add(TARVEL_RUX_LOG_LEVEL, 0);
  add(TARVEL_RUX_VLOG_LEVEL, 1);
  add(TARVEL_RUX_USER_INFO_ID, "");
  add(TARVEL_RUX_VERSION, "");
}

void RuxParamBuddy::LoadVersion() {
  const std::string path = base_dir() + "/" + "VERSION";
  if (!FileExists(path)) {
    LOG(ERROR) << "File " << path << " not exists ...";
    return;
  }
  std::string version;
  const SmallFileRead read = ReadSmallFile(path, kMaxSmallFileSize, &version);
  if (read != SmallFileRead::kOk) {
    LogSmallFileRefusal(read, path, kMaxSmallFileSize);
    LOG(ERROR) << "Failed reading " << path;
    return;
  }
  // Goes through AddDefault because Set refuses this key.
  AddDefault(TARVEL_RUX_VERSION, Value(TARVEL_RUX_VERSION, version));
}

// Silent: the initialisation reads the same key and reports what is wrong
// with it.
void RuxParamBuddy::LoadConfiguredAppKey() {
  if (language() == LanguageName(kZhHk)) {
    // The result is not needed: the member is written only for a well-formed key, so it stays
    // empty otherwise, and ApplyAppKey tests for that.
    ReadConfiguredAppKey(ParamConfig::FilePathFor(language(), rw_dir()), &app_key_zh_hk_);
  } else if (language() == LanguageName(kEnUs)) {
    ReadConfiguredAppKey(ParamConfig::FilePathFor(language(), rw_dir()), &app_key_en_us_);
  }
}

void RuxParamBuddy::ApplyAppKey(Value* held, const Value& given) {
  if (language() == LanguageName(kZhCn)) {
    *held = given;
    return;
  }
  const std::string* configured = nullptr;
  if (language() == LanguageName(kZhHk)) configured = &app_key_zh_hk_;
  if (language() == LanguageName(kEnUs)) configured = &app_key_en_us_;
  // Still null for a language that is none of the three compared above, such as zh_tw; the held
  // key is then left alone.
  if (configured == nullptr) {
    LOG(WARNING) << "The app key is not stored for language " << language()
                 << "; the current one is kept";
    return;
  }
  if (configured->empty()) {
    LOG(WARNING) << "No app key is configured for language " << language()
                 << "; the current one is kept";
    return;
  }
  *held = *configured;
  LOG(WARNING) << "The given app key is replaced by the configured app key of language "
               << language();
}

}  // namespace rux
}  // namespace tarvel
