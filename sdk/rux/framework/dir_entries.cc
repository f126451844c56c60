/*
 * Fills a store with directory paths once, at construction, and refuses every later Set. Each path
 * starts from the base or the read-write directory, and some include the folder name that
 * LanguageDirCode derives from the language.
 */
#include "sdk/rux/framework/dir_entries.h"

#include "common/tarvel/base/logging.h"
#include "sdk/rux/framework/language.h"

namespace tarvel {
namespace rux {

DirEntries::DirEntries(const std::string& language, const std::string& base_dir,
                       const std::string& rw_dir)
    : InfoBase(language, base_dir, rw_dir) {
  Fill();
}

bool DirEntries::Set(const std::string& key, const Value&) {
  LOG(ERROR) << "Config " << key << " is not modifiable";
  return false;
}

bool DirEntries::Get(const std::string& key, Value* value) const { return CopyHeld(key, value); }

std::string DirEntries::LanguageDirCode() const {
  if (language() == LanguageName(kZhCn)) return "cn";
  if (language() == LanguageName(kZhHk)) return "yue";
  if (language() == LanguageName(kEnUs)) return "en";
  LOG(ERROR) << "Unknow language setting: " << language();
  // The empty code leaves a doubled slash, as in "/asr//", which POSIX systems resolve to the
  // "asr" folder itself. Fill asks for the code five times, so an unknown language leaves five
  // ERROR records.
  return "";
}

void DirEntries::Fill() {
  const std::string& b = base_dir();
  const std::string& w = rw_dir();
  auto add = [this](const std::string& key, const std::string& path) {
    AddDefault(key, Value(key, path));
  };
  // This is the one entry that names a file. The others end in a slash, so a file name can be
  // appended directly.
  add(TARVEL_RUX_DNN_VAD_PATH, b + "/vad/dnn_vad.config");
  add(TARVEL_RUX_DM_PATH, b + "/dm/");
  add(TARVEL_RUX_HOTWORD_PATH, b + "/hotword/" + LanguageDirCode() + "/");
  add(TARVEL_RUX_HOTWORD_WRITABLE_PATH, w + "/hotword/" + LanguageDirCode() + "/");
  add(TARVEL_RUX_LG_PATH, b + "/lg/");
  add(TARVEL_RUX_LOCATION_PATH, w + "/location/");
  add(TARVEL_RUX_LOG_PATH, w + "/logs/");
  add(TARVEL_RUX_ASR_WRITABLE_PATH, w + "/asr/" + LanguageDirCode() + "/");
  add(TARVEL_RUX_ASR_MODEL_PATH, b + "/asr/" + LanguageDirCode() + "/");
  add(TARVEL_RUX_TTS_CONFIG_PATH, b + "/tts/");
  add(TARVEL_RUX_TTS_CACHE_PATH, b + "/tts/cache/");
  add(TARVEL_RUX_NLU_MODEL_PATH, b + "/nlu/" + LanguageDirCode() + "/data/");
}

}  // namespace rux
}  // namespace tarvel
