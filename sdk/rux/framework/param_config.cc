/*
 * Fills a settings store with built-in defaults and then lays the values of a configuration file
 * over them. The constructor runs both steps, so the store is complete when it returns, and a file
 * that can't be read leaves the defaults in force. Later reads and writes go through the locked
 * helpers of InfoBase, which copy values in and out and refuse a key the store doesn't hold.
 */
#include "sdk/rux/framework/param_config.h"

#include "common/tarvel/base/uuid.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/config_file.h"
#include "sdk/rux/framework/rux_param_buddy_keys.h"

namespace tarvel {
namespace rux {

const char kDefaultRecognitionServerHost[] = "localhost";
const char kDefaultSynthesisServerHost[] = "localhost";
const char kDefaultServerAddress[] = "127.0.0.1";

namespace {

// No street address, and a position of 0 degrees latitude and longitude.
const char kDefaultLocation[] = ",,,,,,0.000000,0.000000";

const ConfigFileStyle kParamConfigStyle = {/*log_reading=*/true, /*log_open_failure=*/true,
                                           /*log_rejection=*/true,
                                           /*name_key_in_warning=*/true};

}  // namespace

ParamConfig::ParamConfig(const std::string& language, const std::string& base_dir,
                         const std::string& rw_dir)
    : InfoBase(language, base_dir, rw_dir) {
  Initialize();
}

bool ParamConfig::Set(const std::string& key, const Value& value) { return SetHeld(key, value); }

bool ParamConfig::Get(const std::string& key, Value* value) const { return CopyHeld(key, value); }

std::string ParamConfig::FilePathFor(const std::string& language, const std::string& rw_dir) {
  return rw_dir + "/config/config." + ConfigFileLanguage(language);
}

void ParamConfig::Initialize() {
  // Defaults come first: SetHeld refuses a key that is not held yet, and it compares a new value
  // with the type of the held one.
  SetDefaults();
  Load();
}

void ParamConfig::SetDefaults() {
  // The deduced type picks the Value constructor and with it the value's type: 2 is an int, "0" a
  // string, false a bool. It must be the type registered for the key, or the constructor gives an
  // undefined value.
  auto add = [this](const std::string& key, auto value) { AddDefault(key, Value(key, value)); };
  // Two host:address pairs joined by a semicolon, one for recognition and one for synthesis, so a
  // changed host constant is followed here too.
  const std::string host_ip_map = std::string(kDefaultRecognitionServerHost) + ":" +
                                  kDefaultServerAddress + ";" + kDefaultSynthesisServerHost + ":" +
                                  kDefaultServerAddress;
  add(TARVEL_RUX_AKM_MODEL_THREAD_NUM, 2);
  add(TARVEL_RUX_ASR_MODEL_THREAD_NUM, 2);
  add(TARVEL_RUX_AUDIO_DUMP_DIR, rw_dir() + "/audio_dump");
  add(TARVEL_RUX_CONNECT_TIMEOUT, 1000);
  add(TARVEL_RUX_DEVICE_ID, "");
  add(TARVEL_RUX_DUMP_MEM_STATE, false);
  add(TARVEL_RUX_ENABLE_CB_PARTIAL, true);
  add(TARVEL_RUX_ENABLE_CB_VOLUME, false);
  add(TARVEL_RUX_ENABLE_MEM_WATCH, false);
  add(TARVEL_RUX_ENABLE_SHARE_CPU, true);
  add(TARVEL_RUX_KEYWORDS_ACOUSTIC_MODEL, "final.mdl");
  add(TARVEL_RUX_IN_COORD_SYS, "bd09");
  add(TARVEL_RUX_LOCATION, kDefaultLocation);
  add(TARVEL_RUX_MEM_WATCH_INTERVAL, 120000);
  add(TARVEL_RUX_OFFLINE_MAX_QUERY_LENGTH, 0);
  add(TARVEL_RUX_OFFLINE_MAX_QUERY_TIME, 0);
  add(TARVEL_RUX_OUT_COORD_SYS, "bd09");
  add(TARVEL_RUX_PSM_MODEL_THREAD_NUM, 2);
  add(TARVEL_RUX_RECREATE_AKM_PER_QUERY, 0);
  add(TARVEL_RUX_RECREATE_REC_PER_QUERY, 0);
  add(TARVEL_RUX_REMOTE_END_SILENCE, 600);
  add(TARVEL_RUX_REMOTE_START_SILENCE, 5000);
  add(TARVEL_RUX_SEND_FINAL_FROM_RESULT, false);
  add(TARVEL_RUX_SERVER_READY_TIMEOUT, 1000);
  add(TARVEL_RUX_SHARE_CPU_CORES, "0");
  add(TARVEL_RUX_USE_SPEEX, true);
  // A fresh UUID for every store built, so two stores start with different user ids.
  add(TARVEL_RUX_USER_ID, CreateUuid());
  add(TARVEL_RUX_ONLINE_ASR_URI, "");
  add(TARVEL_RUX_ONLINE_VERSION, "41000");
  add(TARVEL_RUX_ONESHOT_PREFIX_TIME, 0);
  add(TARVEL_RUX_ONLINE_TTS_HOST, kDefaultSynthesisServerHost);
  add(TARVEL_RUX_SERVER_URL, kDefaultRecognitionServerHost);
  add(TARVEL_RUX_HOST_IP_MAP, host_ip_map);
  add(TARVEL_RUX_TTS_ONLINE_TIMEOUT, 300);
  add(TARVEL_RUX_VAD_ENERGY_THRESHOLD, -1);
}

void ParamConfig::Load() {
  Json::Value root;
  if (!ReadConfigFile(FilePath(), kParamConfigStyle, &root)) return;
  // The application key of the file belongs to RuxParamBuddy, which reads it.
  ApplyConfigFile(root, kParamConfigStyle, {TARVEL_RUX_APP_KEY}, this);
}

}  // namespace rux
}  // namespace tarvel
