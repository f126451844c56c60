#ifndef SDK_RUX_SERVICES_ONLINE_ASR_ONLINE_ASR_H_
#define SDK_RUX_SERVICES_ONLINE_ASR_ONLINE_ASR_H_

#include <string>

#include "common/tarvel/base/flags.h"
#include "sdk/rux/services/online_asr/online_recognizer_base.h"

DECLARE_string(asr_server_asr_uri_path);

namespace tarvel {
namespace rux {

// Recognition without a dialogue result: the session ends as soon as the
// final transcript arrives, and the transcript is the session's result. The
// host receives the final transcript at once, then TARVEL_RUX_CB_RESULT with
// the same text through the callback queue. No service type creates it.
class OnlineAsr : public OnlineRecognizerBase {
 public:
  std::string GetUriPath() override;
  std::string GetServiceName() override;
  void Notify(const std::string& kind, const std::string& text, bool sync) override;
  std::string GetAudioDumpSwitchPath() override;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_SERVICES_ONLINE_ASR_ONLINE_ASR_H_
