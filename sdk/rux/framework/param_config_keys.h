/*
 * Declares the names of setting keys for which ParamConfig holds defaults, so code refers to a
 * shared constant instead of repeating the key text. The constants are std::string objects built
 * during loading, so load-time code in another source file can't count on finding them ready.
 */
#ifndef SDK_RUX_FRAMEWORK_PARAM_CONFIG_KEYS_H_
#define SDK_RUX_FRAMEWORK_PARAM_CONFIG_KEYS_H_

#include <string>

namespace tarvel {
namespace rux {

extern const std::string TARVEL_RUX_ENABLE_SHARE_CPU;
extern const std::string TARVEL_RUX_SHARE_CPU_CORES;
extern const std::string TARVEL_RUX_ONESHOT_PREFIX_TIME;
extern const std::string TARVEL_RUX_ONLINE_ASR_URI;
extern const std::string TARVEL_RUX_ONLINE_VERSION;
extern const std::string TARVEL_RUX_USE_SPEEX;
extern const std::string TARVEL_RUX_ENABLE_MEM_WATCH;
extern const std::string TARVEL_RUX_MEM_WATCH_INTERVAL;
extern const std::string TARVEL_RUX_DUMP_MEM_STATE;
extern const std::string TARVEL_RUX_AKM_MODEL_THREAD_NUM;
extern const std::string TARVEL_RUX_ASR_MODEL_THREAD_NUM;
extern const std::string TARVEL_RUX_PSM_MODEL_THREAD_NUM;
extern const std::string TARVEL_RUX_KEYWORDS_ACOUSTIC_MODEL;
extern const std::string TARVEL_RUX_OFFLINE_MAX_QUERY_LENGTH;
extern const std::string TARVEL_RUX_OFFLINE_MAX_QUERY_TIME;
// Both RECREATE keys take an int, with 0 as default, rather than a bool.
extern const std::string TARVEL_RUX_RECREATE_AKM_PER_QUERY;
extern const std::string TARVEL_RUX_RECREATE_REC_PER_QUERY;
extern const std::string TARVEL_RUX_SEND_FINAL_FROM_RESULT;
extern const std::string TARVEL_RUX_TTS_ONLINE_TIMEOUT;

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FRAMEWORK_PARAM_CONFIG_KEYS_H_
