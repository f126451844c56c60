// A host calling the recognizer helper from inside its callbacks and from
// other threads while a session runs.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/host_settings.h"
#include "host/recognizer_callback.h"
#include "quenlo6/online_recognizer_helper.h"
#include "quenlo6/rux_keys.h"
#include "sdk/rux/utils/json_text.h"
#include "tests/host/host_events.h"
#include "tests/host/recognizer_session_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/sync_points.h"

namespace tarvel {
namespace rux {
namespace {

using testing::AnsweringAtTheEndScript;
using testing::AnsweringScript;
using testing::HostEvent;
using testing::HostEvents;
using testing::ResultAction;
using testing::SendAction;
using testing::SleepAction;
using testing::StderrCapture;
using testing::StdoutCapture;

const char kPartial[] = "TARVEL_RUX_CB_PARTIAL_TRANSCRIPT";
const char kFinal[] = "TARVEL_RUX_CB_FINAL_TRANSCRIPT";
const char kResult[] = "TARVEL_RUX_CB_RESULT";
const char kError[] = "TARVEL_RUX_CB_ERROR";
class OnlineRecognizerGuardTest : public testing::RecognizerSessionFixture {
 protected:
  testing::SyncCounter error_callback_stops_;
};

// A final transcript that the server marks as garbage is an error callback
// on the callback queue that leaves the session open; the real final comes
// on the receiving thread, which holds the session, while the host is still
// in its error callback. The host stops the session from every callback, the
// error callback's stop first.
TEST_F(OnlineRecognizerGuardTest, StopsFromEveryCallbackWhileAFinalComesDuringAQueuedError) {
  Json::Value script;
  script["on_frame"]["3"].append(SendAction("speech_end", "GARBAGE"));
  script["on_frame"]["3"].append(SleepAction(300));
  script["on_frame"]["3"].append(SendAction("speech_end", "你好"));
  script["on_frame"]["3"].append(ResultAction(testing::kDialogueResult));
  StartPeer(JsonToString(script));
  OnlineRecognizerHelper* helper = helper_.get();
  HostEvents::React([this, helper](const HostEvent& event) {
    if (event.type == kError) {
      // Bounded, so that a final held back behind this callback shows as a
      // missing event rather than as a wait without end.
      HostEvents::WaitFor(kFinal, 3000);
      error_callback_stops_.Increment();
    } else if (event.type == kFinal && error_callback_stops_.WaitAtLeast(1)) {
      // Not a wait for a state: it gives the error callback's stop the time
      // to reach the service, which waits there for this thread.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    helper->stopRecognition(false);
  });
  StdoutCapture out;
  StderrCapture err;
  EXPECT_TRUE(RunSession());
  const std::vector<HostEvent> heard = HostEvents::All();
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ((HostEvent{-1, kError, "TARVEL_RUX_CB_ERROR: 8"}), heard[0]);
  EXPECT_EQ((HostEvent{0, kFinal, "你好"}), heard[1]);
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
