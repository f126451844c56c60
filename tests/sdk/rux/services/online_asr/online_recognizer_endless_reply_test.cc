// A recognition server that answers the upgrade with header lines without
// end, faster than the client reads them: it must hold neither START nor
// the release of the service.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quenlo6/rux_keys.h"
#include "tests/sdk/rux/services/online_asr/recognizer_fixture.h"
#include "tests/support/hang_watchdog.h"
#include "tests/support/python_peer.h"

namespace tarvel {
namespace rux {
namespace testing {
namespace {

using tarvel::testing::PeerScript;
using tarvel::testing::PythonPeer;

TEST(OnlineRecognizerEndlessReplyTest, StartEndsInAnErrorAndTheReleaseReturns) {
  tarvel::testing::HangWatchdog watchdog(12000);
  SdkObject sdk;
  ASSERT_TRUE(sdk.ok());
  PythonPeer peer(PeerScript("websocket_raw_peer.py"), {"endless_header"});
  ASSERT_TRUE(peer.ok()) << peer.error();
  Service* network = PointServerAt(&sdk, "endless.peer.test", peer.port());
  ASSERT_NE(network, nullptr);
  Service* service = sdk.rux()->GetService(TARVEL_RUX_ONLINE_ONEBOX);
  ASSERT_NE(service, nullptr);
  RecordingCallback callback;
  ASSERT_EQ(ErrorCode(service->Invoke(CallbackRequest(&callback))), TARVEL_RUX_SUCCESS);

  const Clock::time_point start = Clock::now();
  ASSERT_EQ(ErrorCode(service->Invoke(Request(TARVEL_RUX_START))), TARVEL_RUX_SUCCESS);
  EXPECT_LT(MsSince(start), 4000);
  // The reply's length fails the connect as a connection error; its time-out
  // would have ended the session as a network error.
  const int code = callback.WaitForError();
  EXPECT_TRUE(code == TARVEL_RUX_ERR_SERVER_ERROR || code == TARVEL_RUX_ERR_NETWORK_ERROR) << code;

  const Clock::time_point released = Clock::now();
  EXPECT_TRUE(sdk.rux()->ReleaseService(service));
  EXPECT_LT(MsSince(released), 1500);
  EXPECT_TRUE(sdk.rux()->ReleaseService(network));
}

}  // namespace
}  // namespace testing
}  // namespace rux
}  // namespace tarvel
