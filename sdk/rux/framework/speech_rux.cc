#include "quenlo6/speech_rux.h"

#include "common/tarvel/base/logging.h"
#include "sdk/rux/framework/speech_rux_impl.h"

namespace tarvel {
namespace rux {

SpeechRux::~SpeechRux() = default;

SpeechRux* SpeechRux::MakeInstance() { return new SpeechRuxImpl; }

void SpeechRux::DestroyInstance(SpeechRux* rux) {
  if (rux == nullptr) {
    LOG(ERROR) << "Invalid SpeechRux instance (being NULL)";
    return;
  }
  // MakeInstance is the only way to get an object.
  SpeechRuxImpl* impl = static_cast<SpeechRuxImpl*>(rux);
  if (impl->IsInitialized() && impl->IsInServiceCallback()) {
    // Better a leak the host can mend than a hang it cannot.
    LOG(ERROR) << "Refuse to destroy the RUX instance from a callback of one of its services: "
                  "it would wait for its own thread; the instance is left as it is";
    return;
  }
  if (impl->IsInitialized()) rux->Cleanup();
  delete rux;
}

}  // namespace rux
}  // namespace tarvel
