#ifndef QUENLO6_SPEECH_RUX_H_
#define QUENLO6_SPEECH_RUX_H_

#include <string>

#include "quenlo6/export.h"
#include "quenlo6/parameter.h"
#include "quenlo6/service.h"

namespace tarvel {
namespace rux {

// The SDK root object a host holds. Make it with MakeInstance, initialise it
// once with a TARVEL_RUX_INIT record, obtain and give back services, and end
// with DestroyInstance (which cleans up when needed).
class QUENLO6_EXPORT SpeechRux {
 public:
  static SpeechRux* MakeInstance();
  static void DestroyInstance(SpeechRux* rux);

  virtual bool Init(const Parameter& record) = 0;
  // Changes SDK-wide settings; the record's intent is not looked at.
  virtual bool SetParam(const Parameter& record) = 0;
  // Null on failure.
  virtual Service* GetService(const std::string& type) = 0;
  // Refused (false) when called from a callback of the service, whose
  // thread the release would have to wait for: the service stays held and
  // usable; give it back from another thread.
  virtual bool ReleaseService(Service* service) = 0;
  virtual bool Cleanup() = 0;

 protected:
  SpeechRux() = default;
  virtual ~SpeechRux();
};

}  // namespace rux
}  // namespace tarvel

#endif  // QUENLO6_SPEECH_RUX_H_
