#ifndef TESTS_SDK_RUX_SERVICES_ONLINE_ASR_SCRIPTED_SESSION_H_
#define TESTS_SDK_RUX_SERVICES_ONLINE_ASR_SCRIPTED_SESSION_H_

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "quenlo6/rux_keys.h"
#include "tests/sdk/rux/services/online_asr/recognizer_fixture.h"
#include "tests/sdk/rux/services/online_asr/scripted_ws_client.h"
#include "tests/support/hang_watchdog.h"

namespace tarvel {
namespace rux {
namespace testing {

constexpr char kReady[] = "{\"type\":\"server_ready\"}";
constexpr char kHeader[] = "{\"type\":\"onebox_header\"}";
constexpr char kResultEnd[] = "{\"type\":\"result_end\"}";
constexpr char kSilence[] = "{\"type\":\"silence\"}";
constexpr char kEndSignal[] = "{\"signal\": \"end\"}";
constexpr char kCancelSignal[] = "{\"signal\": \"cancel\"}";

inline Parameter SetParamRequest(const std::function<void(Parameter*)>& fill) {
  Parameter request(TARVEL_RUX_SET_PARAM);
  fill(&request);
  return request;
}

// An SDK object with the dialogue service wired to a scripted server. A test
// that fails while the server holds a connect or an end still ends, and one
// that hangs fails within seconds, its release included.
class ScriptedSession {
 public:
  ScriptedSession() {
    EXPECT_TRUE(sdk.ok());
    service.SetType(TARVEL_RUX_ONLINE_ONEBOX);
    service.SetOwner(sdk.rux());
    service.SetSettingsSource(sdk.rux());
    EXPECT_TRUE(service.Init());
    service.RegisterParams();
    EXPECT_EQ(ErrorCode(Invoke(CallbackRequest(&callback))), TARVEL_RUX_SUCCESS);
  }
  ~ScriptedSession() {
    server.ReleaseConnects();
    server.ReleaseEnds();
    server.ReleaseFrames();
    if (!released) service.Deinit();
  }

  Parameter Invoke(const Parameter& request) { return service.Invoke(request); }
  int Start() { return ErrorCode(Invoke(Request(TARVEL_RUX_START))); }
  void Feed(const std::string& pcm) {
    Invoke(AudioRequest(TARVEL_RUX_FEED_SPEECH, pcm.data(), pcm.size()));
  }
  // START on another thread, for sessions whose START blocks.
  std::future<int> StartAsync() {
    return std::async(std::launch::async, [this] { return Start(); });
  }
  // The start message of the newest connection.
  Json::Value StartMessage() {
    std::vector<std::string> texts = server.Texts();
    for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
      if (it->find("\"signal\":\"start\"") != std::string::npos) return ParseJson(*it);
    }
    ADD_FAILURE() << "no start message";
    return Json::Value();
  }
  int Count(const std::string& text) {
    int count = 0;
    for (const std::string& sent : server.Texts()) count += sent == text ? 1 : 0;
    return count;
  }
  // Ends the current session with success and waits for its loop.
  void Finish() {
    server.Push(kResultEnd);
    EXPECT_TRUE(server.WaitForEnd());
  }

  // First, so that it watches until everything else is gone.
  tarvel::testing::HangWatchdog watchdog;
  SdkObject sdk;
  ScriptedServer server;
  ScriptedOnebox service{&server};
  RecordingCallback callback;
  bool released = false;
};

}  // namespace testing
}  // namespace rux
}  // namespace tarvel

#endif  // TESTS_SDK_RUX_SERVICES_ONLINE_ASR_SCRIPTED_SESSION_H_
