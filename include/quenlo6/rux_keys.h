#ifndef QUENLO6_RUX_KEYS_H_
#define QUENLO6_RUX_KEYS_H_

#include <cstdint>
#include <string>

#include "quenlo6/export.h"

// Every key constant holds its own name as its value, so hosts may pass
// either the constant or the literal text; keys compare as texts.

namespace tarvel {
namespace rux {

// Intents: the intent text of a request, result or callback record.
QUENLO6_EXPORT extern const std::string TARVEL_RUX_INIT;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_SET_PARAM;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_GET_PARAM;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_START;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_STOP;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_CANCEL;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_FEED_SPEECH;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_FEED_TEXT;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_READ;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_GET_SPEAKER;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_NETWORK_BIND;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_SET_GET_HOST_IP_MAP;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_RESULT;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_CB_INTENT;

// Service types: the argument of SpeechRux::GetService.
//
// TARVEL_RUX_ONLINE_ONEBOX, recognition with dialogue results:
// - START blocks until the server is ready, for about 6 s at most. A START
//   while a session runs is ignored (its result reports success). One that
//   finds the ended session's connection still closing after 3 s answers
//   TARVEL_RUX_ERR_BAD_STATE, as does a START from a transcript or volume
//   callback, which would wait for the thread running that callback; from
//   the silence, result and error callbacks it is served as from any thread.
// - A STOP before the server is ready (while START still waits for the
//   connection or for the ready message) is kept: once the server is ready, the audio fed before the STOP and the end signal go
//   out, and the session ends with its results (or with the connection's
//   error). Audio fed after a STOP is dropped.
// - STOP, CANCEL, FEED_SPEECH and SET_PARAM may be called from every
//   callback.
// - A dialogue result that does not decompress, or that would exceed 4 MiB,
//   ends the session with TARVEL_RUX_CB_ERROR and TARVEL_RUX_ERR_SERVER_ERROR.
QUENLO6_EXPORT extern const std::string TARVEL_RUX_ONLINE_ONEBOX;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_ONLINE_TTS;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_NETWORK_MANAGER;

// Callback kinds: values of TARVEL_RUX_CB_TYPE in callback records.
QUENLO6_EXPORT extern const std::string TARVEL_RUX_CB_ERROR;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_CB_PARTIAL_TRANSCRIPT;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_CB_FINAL_TRANSCRIPT;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_CB_REMOTE_SILENCE;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_CB_RESULT;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_CB_VOLUME;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_CB_NLU;

// Record keys carried by requests, results and callbacks.
QUENLO6_EXPORT extern const std::string TARVEL_RUX_ERROR_CODE;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_USER_HANDLE;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_TO_CHILD_SERVICE;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_CB_TYPE;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_CB_INFO;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_TTS_READ_SIZE;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_AUDIO_BUF;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_TEXT;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_CALLBACK;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_ASR_HOTWORD;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_PARTIAL_MATCH_KEYWORDS;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_PERFECT_MATCH_KEYWORDS;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_ONLINE_ASR_MODE;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_RETURN_RAW_FINAL;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_RETURN_RAW_PARTIAL;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_USE_OLD_CONTEXT;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_SPEAKER;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_SPEED;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_HOST_NAME;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_NETWORK_BIND_INTERFACE;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_NETWORK_BIND_IP;

// Setting keys. The initialisation record takes BASE_DIR (mandatory),
// BASE_DIR_RW, LANGUAGE, LAZY_LOADING, LOG_FILE, LOG_LEVEL and VLOG_LEVEL.
// SpeechRux::SetParam takes LOG_FILE, LOG_LEVEL, VLOG_LEVEL, AUDIO_DUMP_DIR,
// LOCATION, IN_COORD_SYS, OUT_COORD_SYS, ENABLE_CB_PARTIAL, ENABLE_CB_VOLUME,
// CONNECT_TIMEOUT, SERVER_READY_TIMEOUT, SERVER_URL, ONLINE_TTS_HOST,
// DEVICE_ID, USER_ID, APP_DATA_PATH, APP_DATA_VALUE and RESET_DIALOGUE_TYPE,
// and refuses every other key. HOST_IP_MAP goes to the network manager
// service (TARVEL_RUX_SET_GET_HOST_IP_MAP), and REMOTE_START_SILENCE and
// REMOTE_END_SILENCE to the recognition service's SET_PARAM.
QUENLO6_EXPORT extern const std::string TARVEL_RUX_BASE_DIR;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_BASE_DIR_RW;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_LANGUAGE;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_LAZY_LOADING;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_LOG_FILE;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_LOG_LEVEL;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_VLOG_LEVEL;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_USER_INFO_ID;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_VERSION;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_AUDIO_DUMP_DIR;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_CONNECT_TIMEOUT;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_SERVER_READY_TIMEOUT;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_DEVICE_ID;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_USER_ID;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_ENABLE_CB_PARTIAL;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_ENABLE_CB_VOLUME;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_REMOTE_START_SILENCE;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_REMOTE_END_SILENCE;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_VAD_ENERGY_THRESHOLD;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_LOCATION;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_IN_COORD_SYS;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_OUT_COORD_SYS;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_SERVER_URL;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_ONLINE_TTS_HOST;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_HOST_IP_MAP;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_APP_DATA_PATH;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_APP_DATA_VALUE;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_RESET_DIALOGUE_TYPE;
QUENLO6_EXPORT extern const std::string TARVEL_RUX_AVAIL_SERVICES;

// Result codes, carried in TARVEL_RUX_ERROR_CODE.
QUENLO6_EXPORT extern const int32_t TARVEL_RUX_SUCCESS;             // 0
QUENLO6_EXPORT extern const int32_t TARVEL_RUX_ERR_INVALID_PARAM;   // 1
QUENLO6_EXPORT extern const int32_t TARVEL_RUX_ERR_UNKNOWN_INTENT;  // 2
QUENLO6_EXPORT extern const int32_t TARVEL_RUX_ERR_INTERNAL_ERROR;  // 3
QUENLO6_EXPORT extern const int32_t TARVEL_RUX_ERR_BAD_STATE;       // 4
QUENLO6_EXPORT extern const int32_t TARVEL_RUX_ERR_NETWORK_ERROR;   // 5
QUENLO6_EXPORT extern const int32_t TARVEL_RUX_ERR_SERVER_ERROR;    // 6
QUENLO6_EXPORT extern const int32_t TARVEL_RUX_ERR_NO_SPEECH;       // 7
QUENLO6_EXPORT extern const int32_t TARVEL_RUX_ERR_GARBAGE;         // 8
QUENLO6_EXPORT extern const int32_t TARVEL_RUX_ERR_BAD_HOTWORD;     // 9
QUENLO6_EXPORT extern const int32_t TARVEL_RUX_ERR_BUF_FULL;        // 10

}  // namespace rux
}  // namespace tarvel

#endif  // QUENLO6_RUX_KEYS_H_
