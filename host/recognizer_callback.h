#ifndef HOST_RECOGNIZER_CALLBACK_H_
#define HOST_RECOGNIZER_CALLBACK_H_

#include <string>
#include <thread>
#include <vector>

#include "common/tarvel/base/mutex.h"
#include "quenlo6/online_recognizer_helper.h"
#include "quenlo6/parameter.h"

namespace tarvel {
namespace rux {

// The SDK-side callback object of the recognizer helpers: one in the process,
// reporting to the one helper attached to it. SDK threads call it. No lock is
// held while the host is called, so a host may stop, cancel or try to start
// from inside its callback; each call that reached a helper counts as in
// flight until it returns, and Detach waits for those on other threads, so
// once Detach has returned no callback reaches that helper or its host.
class OnlineRecognizerHelper::RecognizerCallBack : public CallBackBase {
 public:
  static RecognizerCallBack* Instance();

  void CallBack(const Parameter& record) override;

  // Attaches `helper` when no helper is attached; false, changing nothing,
  // while one is (`helper` itself included).
  bool Attach(OnlineRecognizerHelper* helper);
  // Detaches `helper` when it is the one attached, then waits until no call
  // that reached it runs on another thread.
  void Detach(OnlineRecognizerHelper* helper);
  OnlineRecognizerHelper* attached();

 private:
  struct InFlight {
    std::thread::id thread;
    OnlineRecognizerHelper* helper;
  };
  class InFlightCall;

  RecognizerCallBack() = default;
  bool InFlightElsewhere(OnlineRecognizerHelper* helper) REQUIRES(mutex_);

  Mutex mutex_;
  Condition call_returned_;
  OnlineRecognizerHelper* helper_ GUARDED_BY(mutex_) = nullptr;
  std::vector<InFlight> in_flight_ GUARDED_BY(mutex_);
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
