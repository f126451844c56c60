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
  if (static_cast<SpeechRuxImpl*>(rux)->IsInitialized()) rux->Cleanup();
  delete rux;
}

}  // namespace rux
}  // namespace tarvel
