#ifndef HOST_ONLINE_RECOGNIZER_HELPER_H_
#define HOST_ONLINE_RECOGNIZER_HELPER_H_

#include "quenlo6/online_recognizer_helper.h"

namespace tarvel {
namespace rux {

// How long startRecognition waits for the session's end after the end
// signal before it cancels a session whose server went quiet.
constexpr int kSessionEndWaitMs = 20000;
// How often the feeder, while it waits for audio, looks whether the session
// is done.
constexpr int kFeedRecheckMs = 100;

// Sets the two waits above (for tests).
void SetRecognizerHelperWaitsForTesting(int session_end_wait_ms, int feed_recheck_ms);

}  // namespace rux
}  // namespace tarvel

#endif  // HOST_ONLINE_RECOGNIZER_HELPER_H_
