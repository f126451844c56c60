#ifndef HOST_ONLINE_TTS_HELPER_H_
#define HOST_ONLINE_TTS_HELPER_H_

#include <string>

#include "quenlo6/online_tts_helper.h"

namespace tarvel {
namespace rux {

// The path of the last synthesis dump, "TtsData.pcm" in the helpers' base
// directory; empty until a synthesis has reached its reading. Written and
// read by the thread that runs StartTts.
extern std::string g_tts_pcm_path;

}  // namespace rux
}  // namespace tarvel

#endif  // HOST_ONLINE_TTS_HELPER_H_
