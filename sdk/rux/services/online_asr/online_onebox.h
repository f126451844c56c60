/*
 * Adapts the shared recognizer to one server endpoint by overriding its path and names only.
 * Notify stays as inherited, so a final transcript is passed to the host without ending the
 * session by itself.
 */
#ifndef SDK_RUX_SERVICES_ONLINE_ASR_ONLINE_ONEBOX_H_
#define SDK_RUX_SERVICES_ONLINE_ASR_ONLINE_ONEBOX_H_

#include <string>

#include "common/tarvel/base/flags.h"
#include "sdk/rux/services/online_asr/online_recognizer_base.h"

DECLARE_string(asr_server_onebox_uri_path);

namespace tarvel {
namespace rux {

// The recognition-with-dialogue service of type TARVEL_RUX_ONLINE_ONEBOX.
class OnlineOnebox : public OnlineRecognizerBase {
 public:
  std::string GetUriPath() override;
  std::string GetServiceName() override;
  std::string GetAudioDumpSwitchPath() override;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_SERVICES_ONLINE_ASR_ONLINE_ONEBOX_H_
