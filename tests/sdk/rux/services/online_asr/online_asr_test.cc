// The plain recognition variant: the final transcript ends the session and
// comes back as its result.

#include "sdk/rux/services/online_asr/online_asr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/rux_param_buddy_keys.h"
#include "sdk/rux/utils/json_text.h"
#include "tests/sdk/rux/services/online_asr/recognizer_fixture.h"
#include "tests/sdk/rux/services/online_asr/scripted_ws_client.h"
#include "tests/support/python_peer.h"

namespace tarvel {
namespace rux {
namespace testing {
namespace {

using ScriptedAsr = ScriptedRecognizer<OnlineAsr>;

// Never looked up: the peer test maps it to the loopback address through the network manager.
const char kPeerHost[] = "recognizer.peer.test";

// Sets the variant up the way the registry would set up a recognizer; it
// takes the keys of the dialogue service.
void InitService(OnlineAsr* service, SdkObject* sdk, RecordingCallback* callback) {
  // Type, owner and settings source must be set before Init, and the parameters are registered
  // before the first Invoke. The function returns nothing because the ASSERT macros need that.
  service->SetType(TARVEL_RUX_ONLINE_ONEBOX);
  service->SetOwner(sdk->rux());
  service->SetSettingsSource(sdk->rux());
  ASSERT_TRUE(service->Init());
  service->RegisterParams();
  ASSERT_EQ(ErrorCode(service->Invoke(CallbackRequest(callback))), TARVEL_RUX_SUCCESS);
}

class OnlineAsrScriptedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sdk_.ok());
    InitService(&service_, &sdk_, &callback_);
  }
  // The service ends here unless Drain has already done it, and the path flag gets its default
  // back, since it is global and would carry over into the next test.
  void TearDown() override {
    if (!drained_) service_.Deinit();
    flag_asr_server_asr_uri_path = "/websocket/asr?partner=tarvel";
  }
  // Ends the service, which lets every queued callback reach the host.
  void Drain() {
    service_.Deinit();
    drained_ = true;
  }
  int Start() { return ErrorCode(service_.Invoke(Request(TARVEL_RUX_START))); }

  SdkObject sdk_;
  ScriptedServer server_;
  ScriptedAsr service_{&server_};
  // Declared after the service, so destroyed before it. Deinit in TearDown or Drain is what keeps
  // the service from calling a host callback that no longer exists.
  RecordingCallback callback_;
  bool drained_ = false;
};

// The flag is read at every START: a change between two sessions shows in the second URL, with no
// new Init.
TEST_F(OnlineAsrScriptedTest, UsesItsPathFlagWithItsDefault) {
  EXPECT_EQ(service_.GetUriPath(), "/websocket/asr?partner=tarvel");
  ASSERT_EQ(Start(), TARVEL_RUX_SUCCESS);
  server_.Push(Typed("speech_end", "one"));
  // The first session must be over before the flag changes and the next START comes.
  ASSERT_TRUE(server_.WaitForEnd());

  flag_asr_server_asr_uri_path = "/websocket/plain?partner=other";
  ASSERT_EQ(Start(), TARVEL_RUX_SUCCESS);
  EXPECT_EQ(server_.Urls(),
            (std::vector<std::string>{"ws://127.0.0.1/websocket/asr?partner=tarvel",
                                      "ws://127.0.0.1/websocket/plain?partner=other"}));
}

// Six messages are queued and only the first two reach the host. The full list of callbacks is
// compared, so a late partial, error or second result would fail the test.
TEST_F(OnlineAsrScriptedTest, TheFinalTranscriptEndsTheSessionAndBecomesTheResult) {
  ASSERT_EQ(Start(), TARVEL_RUX_SUCCESS);
  // Everything after the final transcript comes too late to count.
  for (const std::string& message :
       {Typed("partial_result", "call"), Typed("speech_end", "call mom"),
        Typed("partial_result", "late"), std::string("{\"type\":\"server_error\"}"),
        std::string("{\"type\":\"onebox_header\"}"), std::string("{\"type\":\"result_end\"}")}) {
    server_.Push(message);
  }
  ASSERT_TRUE(server_.WaitForEnd());
  ASSERT_TRUE(callback_.WaitFor(TARVEL_RUX_CB_RESULT));
  // Ending the service delivers what is still queued, so nothing can arrive after the list is
  // compared.
  Drain();

  EXPECT_EQ(callback_.Kinds(),
            (std::vector<std::string>{TARVEL_RUX_CB_PARTIAL_TRANSCRIPT,
                                      TARVEL_RUX_CB_FINAL_TRANSCRIPT, TARVEL_RUX_CB_RESULT}));
  const Delivery final_transcript = callback_.Of(TARVEL_RUX_CB_FINAL_TRANSCRIPT).front();
  const Delivery result = callback_.Of(TARVEL_RUX_CB_RESULT).front();
  EXPECT_EQ(final_transcript.info, "call mom");
  EXPECT_EQ(result.info, "call mom");
  // The transcript comes at once, on the receiving loop.
  EXPECT_EQ(final_transcript.thread, server_.RunThread());
}

// Even with the raw final switched on, "call <sil>mom" reaches the host as "call mom". The result
// repeats the delivered text, not the one from the server.
TEST_F(OnlineAsrScriptedTest, TheResultIsTheTranscriptAsDelivered) {
  Parameter raw(TARVEL_RUX_SET_PARAM);
  raw.SetParam(TARVEL_RUX_RETURN_RAW_FINAL, true);
  service_.Invoke(raw);
  ASSERT_EQ(Start(), TARVEL_RUX_SUCCESS);
  server_.Push(Typed("speech_end", "call <sil>mom"));
  ASSERT_TRUE(callback_.WaitFor(TARVEL_RUX_CB_RESULT));
  EXPECT_EQ(callback_.Of(TARVEL_RUX_CB_FINAL_TRANSCRIPT).front().info, "call mom");
  EXPECT_EQ(callback_.Of(TARVEL_RUX_CB_RESULT).front().info, "call mom");
}

// An empty transcript ends the session with the no-speech error, whereas "GARBAGE" gives an error
// and leaves the session running.
TEST_F(OnlineAsrScriptedTest, AnEmptyOrGarbageTranscriptDoesNotEndTheSessionAsAResult) {
  ASSERT_EQ(Start(), TARVEL_RUX_SUCCESS);
  server_.Push(Typed("speech_end", ""));
  EXPECT_EQ(callback_.WaitForError(), TARVEL_RUX_ERR_NO_SPEECH);
  ASSERT_TRUE(server_.WaitForEnd());

  // Without this, the wait below could be met by the error of the first session.
  callback_.Clear();
  ASSERT_EQ(Start(), TARVEL_RUX_SUCCESS);
  server_.Push(Typed("speech_end", "GARBAGE"));
  EXPECT_EQ(callback_.WaitForError(), TARVEL_RUX_ERR_GARBAGE);
  // The session goes on until the server ends it.
  server_.Push(Typed("partial_result", "still here"));
  ASSERT_TRUE(callback_.WaitFor(TARVEL_RUX_CB_PARTIAL_TRANSCRIPT));
  server_.Push("{\"type\":\"result_end\"}");
  ASSERT_TRUE(callback_.WaitFor(TARVEL_RUX_CB_RESULT));
  // A result can come without a final transcript: the server's own end message is enough, and the
  // garbage text was never delivered as a transcript.
  EXPECT_EQ(callback_.Of(TARVEL_RUX_CB_FINAL_TRANSCRIPT).size(), 0u);
}

// A host's recognition against the scripted python3-websockets server.
TEST(OnlineAsrPeerTest, RecognisesOverTheWireAndIgnoresWhatFollowsTheTranscript) {
  // Parsing the script and writing it out again gives the peer a compact text, whatever the layout
  // of the raw string.
  tarvel::testing::PythonPeer peer(tarvel::testing::PeerScript("recognition_peer.py"),
                                   {JsonToString(ParseJson(R"({
      "on_end": [{"send": {"type": "speech_end", "content": "call mom"}},
                 {"send": {"type": "partial_result", "content": "late"}},
                 {"result": {"status": "success", "domain": "phone"}}]})"))});
  ASSERT_TRUE(peer.ok()) << peer.error();
  SdkObject sdk;
  ASSERT_TRUE(sdk.ok());
  Parameter host(TARVEL_RUX_SET_PARAM);
  host.SetParam(TARVEL_RUX_SERVER_URL, std::string(kPeerHost));
  ASSERT_TRUE(sdk.rux()->SetParam(host));
  Service* network = sdk.rux()->GetService(TARVEL_RUX_NETWORK_MANAGER);
  ASSERT_NE(network, nullptr);
  Parameter map(TARVEL_RUX_SET_GET_HOST_IP_MAP);
  map.SetParam(TARVEL_RUX_HOST_IP_MAP,
               std::string(kPeerHost) + ":127.0.0.1:" + std::to_string(peer.port()));
  ASSERT_EQ(ErrorCode(network->Invoke(map)), TARVEL_RUX_SUCCESS);

  RecordingCallback callback;
  {
    OnlineAsr service;
    InitService(&service, &sdk, &callback);
    ASSERT_EQ(ErrorCode(service.Invoke(Request(TARVEL_RUX_START))), TARVEL_RUX_SUCCESS);
    const std::vector<int16_t> tone = Tone(8000);
    // The size is in bytes: 8000 samples of two bytes make 16000.
    service.Invoke(AudioRequest(TARVEL_RUX_FEED_SPEECH, tone.data(), tone.size() * 2));
    service.Invoke(Request(TARVEL_RUX_STOP));
    ASSERT_TRUE(callback.WaitFor(TARVEL_RUX_CB_RESULT));
    std::string line;
    // The connection closes before Deinit is called, so it is the transcript that ended the
    // session.
    ASSERT_TRUE(peer.WaitForLine("CLOSED ", &line, tarvel::testing::kWaitDeadlineMs));
    service.Deinit();
  }
  // The network service is held until the recognizer is gone, because its component keeps the
  // override used to connect.
  sdk.rux()->ReleaseService(network);

  std::string path;
  ASSERT_TRUE(peer.WaitForLine("PATH ", &path));
  EXPECT_EQ(path, "PATH /websocket/asr?partner=tarvel");
  EXPECT_EQ(callback.Kinds(),
            (std::vector<std::string>{TARVEL_RUX_CB_FINAL_TRANSCRIPT, TARVEL_RUX_CB_RESULT}));
  EXPECT_EQ(callback.Of(TARVEL_RUX_CB_RESULT).front().info, "call mom");
}

}  // namespace
}  // namespace testing
}  // namespace rux
}  // namespace tarvel
