/*
 * Declares the keys of the directory paths, each of which DirEntries::Fill gives a value. A new
 * key needs an add call there too, or DirEntries will not hold it and its Get will return false.
 */
#ifndef SDK_RUX_FRAMEWORK_DIR_ENTRIES_KEYS_H_
#define SDK_RUX_FRAMEWORK_DIR_ENTRIES_KEYS_H_

#include <string>

namespace tarvel {
namespace rux {

extern const std::string TARVEL_RUX_LOCATION_PATH;
extern const std::string TARVEL_RUX_ASR_MODEL_PATH;
extern const std::string TARVEL_RUX_ASR_WRITABLE_PATH;
extern const std::string TARVEL_RUX_DM_PATH;
extern const std::string TARVEL_RUX_DNN_VAD_PATH;
extern const std::string TARVEL_RUX_HOTWORD_PATH;
extern const std::string TARVEL_RUX_HOTWORD_WRITABLE_PATH;
extern const std::string TARVEL_RUX_LG_PATH;
extern const std::string TARVEL_RUX_LOG_PATH;
extern const std::string TARVEL_RUX_NLU_MODEL_PATH;
extern const std::string TARVEL_RUX_TTS_CACHE_PATH;
extern const std::string TARVEL_RUX_TTS_CONFIG_PATH;

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_DIR_ENTRIES_KEYS_H_
