#ifndef HOST_RECOGNIZER_CALLBACK_H_
#define HOST_RECOGNIZER_CALLBACK_H_

#include <string>

#include "common/tarvel/base/mutex.h"
#include "quenlo6/online_recognizer_helper.h"
#include "quenlo6/parameter.h"

namespace tarvel {
namespace rux {

// The SDK-side callback object of the recognizer helpers: one in the process,
// reporting to the helper attached to it. SDK threads call it; the helper
// pointer is read under a lock for the whole of a call, so once Detach has
// returned no callback reaches that helper or its host.
class OnlineRecognizerHelper::RecognizerCallBack : public CallBackBase {
 public:
  static RecognizerCallBack* Instance();

  void CallBack(const Parameter& record) override;

  void Attach(OnlineRecognizerHelper* helper);
  // Detaches `helper` when it is the one attached.
  void Detach(OnlineRecognizerHelper* helper);
  OnlineRecognizerHelper* attached();

 private:
  RecognizerCallBack() = default;

  Mutex mutex_;
  OnlineRecognizerHelper* helper_ GUARDED_BY(mutex_) = nullptr;
};

// The dialogue answer cut from a result's UTF-8 text without parsing it: the
// text of the first "displayText" member when another member follows it.
// False when there is none or the text ends too early.
bool CutDisplayText(const std::string& info, std::string* answer);

// What the host and the last answer hear when no answer was found.
extern const char kNoAnswerText[];

}  // namespace rux
}  // namespace tarvel

#endif  // HOST_RECOGNIZER_CALLBACK_H_
