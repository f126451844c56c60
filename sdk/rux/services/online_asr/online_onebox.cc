/*
 * Supplies what the base class leaves open for this service; the URI path is read from its flag on
 * every call, the other two are fixed.
 */
#include "sdk/rux/services/online_asr/online_onebox.h"

#include "quenlo6/rux_keys.h"

DEFINE_string(asr_server_onebox_uri_path, "/websocket/onebox?partner=tarvel", "");

namespace tarvel {
namespace rux {

std::string OnlineOnebox::GetUriPath() { return flag_asr_server_onebox_uri_path; }

std::string OnlineOnebox::GetServiceName() { return TARVEL_RUX_ONLINE_ONEBOX; }

std::string OnlineOnebox::GetAudioDumpSwitchPath() { return "/var/lib/quenlo6/onebox_audio_dump"; }

}  // namespace rux
}  // namespace tarvel
