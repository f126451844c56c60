#include "sdk/rux/services/online_asr/online_asr.h"

#include "quenlo6/rux_keys.h"

DEFINE_string(asr_server_asr_uri_path, "/websocket/asr?partner=tarvel", "");

namespace tarvel {
namespace rux {

std::string OnlineAsr::GetUriPath() { return flag_asr_server_asr_uri_path; }

std::string OnlineAsr::GetServiceName() { return "TARVEL_RUX_ONLINE_ASR"; }

void OnlineAsr::Notify(const std::string& kind, const std::string& text, bool sync) {
  OnlineRecognizerBase::Notify(kind, text, sync);
  // Raised by the receiving loop, which holds the (recursive) session mutex.
  if (kind == TARVEL_RUX_CB_FINAL_TRANSCRIPT) SetResultAndFinish(text);
}

std::string OnlineAsr::GetAudioDumpSwitchPath() { return "/var/lib/quenlo6/asr_audio_dump"; }

}  // namespace rux
}  // namespace tarvel
