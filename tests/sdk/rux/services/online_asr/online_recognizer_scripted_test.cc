// The recognizer's session logic against an in-process scripted server:
// the state table, the start message, the audio path and how callbacks are
// delivered, with every server message placed exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quenlo6/rux_keys.h"
#include "sdk/rux/framework/param_config_keys.h"
#include "sdk/rux/framework/rux_param_buddy_keys.h"
#include "sdk/rux/services/context_manager/context_manager.h"
#include "sdk/rux/utils/json_text.h"
#include "tests/sdk/rux/services/online_asr/recognizer_fixture.h"
#include "tests/sdk/rux/services/online_asr/scripted_session.h"
#include "tests/sdk/rux/services/online_asr/scripted_ws_client.h"
#include "tests/support/gzip_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/speex_frames.h"

namespace tarvel {
namespace rux {
namespace testing {
namespace {

// GoogleTest builds a new fixture for each TEST_F, so s_ starts with its own scripted server and
// recording callback, and nothing set in one test reaches the next. Tests that go through a table
// of cases make a local ScriptedSession per row for the same reason.
class OnlineRecognizerScriptedTest : public ::testing::Test {
 protected:
  ScriptedSession s_;
};

TEST_F(OnlineRecognizerScriptedTest, StartWithoutCallbackIsRefusedAndConnectsNothing) {
  // The cast gives the null pointer the callback's type; a bare nullptr would have its own type.
  // START must turn the request down before it opens a connection, which the zero connection count
  // proves.
  s_.Invoke(CallbackRequest(static_cast<CallBackBase*>(nullptr)));
  EXPECT_EQ(s_.Start(), TARVEL_RUX_ERR_INVALID_PARAM);
  EXPECT_EQ(s_.server.Connections(), 0);
}

TEST_F(OnlineRecognizerScriptedTest, ConnectsToTheServicePathOfTheConfiguredHost) {
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  // ASSERT rather than EXPECT, because the next check indexes element 0 and must not run on an
  // empty list.
  ASSERT_EQ(s_.server.Urls().size(), 1u);
  // The built-in host map sends the default host to the loopback address.
  EXPECT_EQ(s_.server.Urls()[0], "ws://127.0.0.1/websocket/onebox?partner=tarvel");
}

// One row of the start message table. configure runs on a fresh session before START, and check
// receives the parsed first text that the server got.
struct StartMessageCase {
  const char* name;
  std::function<void(ScriptedSession*)> configure;
  std::function<void(const Json::Value&)> check;
};

TEST(OnlineRecognizerStartMessageTest, MembersFollowModeKeywordsSettingsAndContext) {
  // Fills a SetParam request and expects it to be accepted. The rows capture this lambda by
  // reference, which holds because they are run inside the same test body.
  auto set = [](ScriptedSession* s, const std::function<void(Parameter*)>& fill) {
    EXPECT_EQ(ErrorCode(s->Invoke(SetParamRequest(fill))), TARVEL_RUX_SUCCESS);
  };
  const std::vector<StartMessageCase> cases = {
      {"defaults", [](ScriptedSession*) {},
       [](const Json::Value& m) {
         EXPECT_EQ(m["signal"], "start");
         EXPECT_EQ(m["Accept-Encoding"], "gzip");
         EXPECT_EQ(m["Content-Type"],
                   "audio/x-speex-by-frame-wb;codec=pcm;bit=16;rate=16000;quality=8");
         EXPECT_EQ(m["output_format"], "lite");
         EXPECT_EQ(m["timezone"], "Asia/Shanghai");
         EXPECT_EQ(m["device_type"], "vehicle");
         EXPECT_EQ(m["device_version"], "1.0");
         EXPECT_EQ(m["silence_detection"], "enable");
         EXPECT_EQ(m["partial_result"], "enable");
         EXPECT_EQ(m["end_silence"], 600);
         EXPECT_EQ(m["start_silence"], 5000);
         EXPECT_EQ(m["sdk_version"], "41000");
         EXPECT_EQ(m["scene"], "general");
         EXPECT_TRUE(m.isMember("qa_control_param"));
         EXPECT_TRUE(m["watch_model"].isString());
         // Optional members must be left out altogether, not sent as null or empty. isMember tells
         // these apart, while reading m[absent] would give a null value in either case.
         for (const char* absent : {"user_define_url", "energy_threshold", "query_context",
                                    "ignore_context", "hu_token", "keyword_detect"}) {
           EXPECT_FALSE(m.isMember(absent)) << absent;
         }
       }},
      {"overrides and settings",
       [&](ScriptedSession* s) {
         set(s, [](Parameter* r) {
           r->SetParam(TARVEL_RUX_ENABLE_CB_PARTIAL, false);
           r->SetParam(TARVEL_RUX_REMOTE_END_SILENCE, 900);
           r->SetParam(TARVEL_RUX_REMOTE_START_SILENCE, 3000);
         });
         s->sdk.Set(TARVEL_RUX_ONLINE_ASR_URI, std::string("asr://custom"));
         s->sdk.Set(TARVEL_RUX_DEVICE_ID, std::string("device-7"));
         s->sdk.Set(TARVEL_RUX_USER_ID, std::string("user-7"));
       },
       [](const Json::Value& m) {
         EXPECT_EQ(m["partial_result"], "disable");
         EXPECT_EQ(m["end_silence"], 900);
         EXPECT_EQ(m["start_silence"], 3000);
         EXPECT_EQ(m["user_define_url"]["asr_uri"], "asr://custom");
         EXPECT_EQ(m["device_id"], "device-7");
         EXPECT_EQ(m["user_id"], "user-7");
       }},
      {"keywords mode with both sets",
       [&](ScriptedSession* s) {
         set(s, [](Parameter* r) {
           r->SetParam(TARVEL_RUX_ONLINE_ASR_MODE, std::string("keywords"));
           r->SetParam(TARVEL_RUX_PARTIAL_MATCH_KEYWORDS, std::vector<std::string>{"b", "a"});
           r->SetParam(TARVEL_RUX_PERFECT_MATCH_KEYWORDS, std::vector<std::string>{"c", "a"});
         });
       },
       [](const Json::Value& m) {
         // The partial set {b, a} and the perfect set {c, a} are merged, sorted and joined with
         // commas. The shared "a" appears once, giving "a,b,c" whatever order the host used.
         EXPECT_EQ(m["query_context"], "a,b,c");
         EXPECT_EQ(m["keyword_detect"], true);
         EXPECT_EQ(m["scene"], "keywords");
       }},
      {"keywords mode without keywords",
       [&](ScriptedSession* s) {
         set(s, [](Parameter* r) {
           r->SetParam(TARVEL_RUX_ONLINE_ASR_MODE, std::string("keywords"));
         });
       },
       [](const Json::Value& m) {
         // The mode alone switches keyword detection on. With no keywords there is nothing to
         // list, so query_context is missing rather than an empty string.
         EXPECT_FALSE(m.isMember("query_context"));
         EXPECT_EQ(m["keyword_detect"], true);
         EXPECT_EQ(m["scene"], "keywords");
       }},
      {"keywords outside keywords mode",
       [&](ScriptedSession* s) {
         set(s, [](Parameter* r) {
           r->SetParam(TARVEL_RUX_ONLINE_ASR_MODE, std::string("contact"));
           r->SetParam(TARVEL_RUX_PARTIAL_MATCH_KEYWORDS, std::vector<std::string>{"a"});
         });
       },
       [](const Json::Value& m) {
         // The mode decides, not the keywords: a keyword set given in another mode has no effect
         // on the message. The scene isn't always the mode's own name either, as "contact" becomes
         // "contact_only".
         EXPECT_FALSE(m.isMember("query_context"));
         EXPECT_FALSE(m.isMember("keyword_detect"));
         EXPECT_EQ(m["scene"], "contact_only");
       }},
      {"unknown mode",
       [&](ScriptedSession* s) {
         set(s, [](Parameter* r) {
           r->SetParam(TARVEL_RUX_ONLINE_ASR_MODE, std::string("shouting"));
         });
       },
       [](const Json::Value& m) { EXPECT_EQ(m["scene"], "general"); }},
      {"energy threshold",
       [](ScriptedSession* s) {
         // Read when the service is initialised.
         s->service.Deinit();
         s->sdk.Set(TARVEL_RUX_VAD_ENERGY_THRESHOLD, 42);
         EXPECT_TRUE(s->service.Init());
         // START is refused without a callback, so one is registered again on the service that has
         // just been initialised anew.
         s->Invoke(CallbackRequest(&s->callback));
       },
       [](const Json::Value& m) { EXPECT_EQ(m["energy_threshold"], 42); }},
      {"online reset and hu_token",
       [](ScriptedSession* s) {
         // These values are set on the SDK's context manager, not by a request to the recognizer.
         // The recognizer has to pick them up by itself when it builds the start message.
         ContextManager* context = s->sdk.rux()->GetComponent<ContextManager>();
         Json::Value token;
         token["id"] = "t-1";
         EXPECT_EQ(context->SetAppData("hu_token", token), 0);
         // The reset shows in two places of the next start message: ignore_context, which the
         // defaults row expects to be missing, and a non-empty online_reset inside
         // qa_control_param.
         context->ResetDialogue(ContextManager::kResetOnlineDialogue);
       },
       [](const Json::Value& m) {
         EXPECT_EQ(m["ignore_context"], true);
         EXPECT_FALSE(m["qa_control_param"]["online_reset"].empty());
         EXPECT_EQ(m["hu_token"]["id"], "t-1");
       }},
  };
  for (const StartMessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session per row keeps the modes, keywords and SDK settings of one row out of the next.
    ScriptedSession s;
    c.configure(&s);
    ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
    ASSERT_TRUE(s.server.WaitForTexts(1));
    const std::string text = s.server.Texts()[0];
    // Compact, members sorted, no line end.
    EXPECT_EQ(text, JsonToString(ParseJson(text)));
    c.check(ParseJson(text));
  }
}

TEST_F(OnlineRecognizerScriptedTest, EverySessionHasANewMessageIdAndForgetsItsKeywords) {
  s_.Invoke(SetParamRequest([](Parameter* r) {
    r->SetParam(TARVEL_RUX_ONLINE_ASR_MODE, std::string("keywords"));
    r->SetParam(TARVEL_RUX_PERFECT_MATCH_KEYWORDS, std::vector<std::string>{"x"});
  }));
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  const Json::Value first = s_.StartMessage();
  EXPECT_EQ(first["query_context"], "x");
  s_.Invoke(Request(TARVEL_RUX_STOP));
  // The first session has to end here; a START during a running session would be ignored and no
  // second start message would follow.
  s_.Finish();
  // An empty list leaves the set as it was, but STOP has emptied it.
  s_.Invoke(SetParamRequest([](Parameter* r) {
    r->SetParam(TARVEL_RUX_PERFECT_MATCH_KEYWORDS, std::vector<std::string>{});
  }));
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  const Json::Value second = s_.StartMessage();
  // The mode was set only before the first session. It doesn't outlast that session any more than
  // the keywords do, so the scene is back at its default.
  EXPECT_EQ(second["scene"], "general");
  EXPECT_FALSE(second.isMember("query_context"));
  // Both messages come from the same service, so differing ids show that the id is made per
  // session and not once per service.
  EXPECT_NE(first["msg_id"], second["msg_id"]);
  EXPECT_EQ(first["msg_id"].asString().size(), 32u);
}

TEST_F(OnlineRecognizerScriptedTest, AudioBeforeReadyGoesFirstWithOneVolumeThenWholeFrames) {
  s_.Invoke(SetParamRequest([](Parameter* r) { r->SetParam(TARVEL_RUX_ENABLE_CB_VOLUME, true); }));
  // Without the automatic answer, the session stays between connected and ready until the test
  // pushes kReady itself.
  s_.server.AnswerStart(false);
  const std::string pre_roll = Pcm(Tone(500));  // 1000 bytes
  Parameter start = AudioRequest(TARVEL_RUX_START, pre_roll.data(), pre_roll.size());
  // START blocks until the server is ready, so it needs a thread of its own while this one feeds
  // audio and plays the server. pre_roll lives until the future has been collected, so the
  // request's data pointer stays valid throughout.
  std::future<Parameter> started = std::async(std::launch::async, [&] { return s_.Invoke(start); });
  // The start message shows that START has taken its pre-roll and connected. Audio fed from here
  // on therefore lines up behind the pre-roll.
  ASSERT_TRUE(s_.server.WaitForTexts(1));
  s_.Feed(Pcm(Tone(500)));  // cached: the server is not ready yet
  EXPECT_TRUE(s_.server.Frames().empty());
  s_.server.Push(kReady);
  EXPECT_EQ(ErrorCode(started.get()), TARVEL_RUX_SUCCESS);
  // Becoming ready raises no volume callback on its own; the volume of the held audio comes with
  // the next Feed.
  EXPECT_TRUE(s_.callback.Of(TARVEL_RUX_CB_VOLUME).empty());

  // 2000 cached bytes make three frames, then 80 + 1000 bytes one more.
  s_.Feed(Pcm(Tone(500)));
  // A frame takes 320 samples of 16 bits, 640 bytes. 2000 / 640 gives 3 frames and 80 bytes over;
  // 80 + 1000 = 1080 gives 1 more and leaves 440.
  EXPECT_EQ(s_.server.Frames().size(), 4u);
  // One volume stands for all the held audio, although it arrived in two blocks, and one for the
  // block just fed. Volumes are thus counted per processed block, not per frame.
  ASSERT_EQ(s_.callback.Of(TARVEL_RUX_CB_VOLUME).size(), 2u);
  // 440 bytes stay pending; 200 zero bytes complete the fifth frame.
  s_.Feed(std::string(200, '\0'));
  EXPECT_EQ(s_.server.Frames().size(), 5u);
  std::vector<Delivery> volumes = s_.callback.Of(TARVEL_RUX_CB_VOLUME);
  ASSERT_EQ(volumes.size(), 3u);
  // The volume measures only the newly fed block. The 440 pending bytes of tone go into the same
  // frame as the zeros but don't raise its value.
  EXPECT_EQ(volumes[2].info, "0");
  const float loud = std::stof(volumes[0].info);
  EXPECT_GT(loud, 0.7f);
  EXPECT_LT(loud, 1.0f);
  // Each 640-byte block of PCM is encoded to the same 70 bytes, so a different size would mean
  // that a partial frame or several joined frames had been sent.
  for (const std::string& frame : s_.server.Frames()) EXPECT_EQ(frame.size(), 70u);
}

TEST_F(OnlineRecognizerScriptedTest, PreRollIsCutToThePrefixTimeAndToTheCache) {
  struct Case {
    int prefix_ms;
    size_t bytes;
    size_t frames;
  };
  // 100 ms are 3200 bytes; the cache keeps the last 96000 bytes.
  for (const Case& c : {Case{100, 10000, 5}, Case{0, 10000, 15}, Case{0, 100000, 150}}) {
    SCOPED_TRACE(c.bytes);
    ScriptedSession s;
    // A prefix time of 0 means no cut by time, so only the size of the cache limits the pre-roll.
    s.sdk.Set(TARVEL_RUX_ONESHOT_PREFIX_TIME, c.prefix_ms);
    const std::string pre_roll = Pcm(Tone(c.bytes / 2));
    ASSERT_EQ(ErrorCode(s.Invoke(AudioRequest(TARVEL_RUX_START, pre_roll.data(), pre_roll.size()))),
              TARVEL_RUX_SUCCESS);
    // An empty block adds no audio of its own, so the frames counted next come from the pre-roll
    // alone.
    s.Feed("");
    // With 100 ms, 3200 / 640 = 5 frames. Uncut, 10000 / 640 gives 15 whole frames and a rest that
    // isn't sent. 100000 bytes shrink to 96000, which is 150 frames; without the limit there would
    // be 156.
    EXPECT_EQ(s.server.Frames().size(), c.frames);
  }
}

TEST_F(OnlineRecognizerScriptedTest, ThePreRollKeepsItsFirstBytes) {
  // 100 ms are 3200 bytes: a tone, followed by silence that is cut off.
  s_.sdk.Set(TARVEL_RUX_ONESHOT_PREFIX_TIME, 100);
  // 1600 samples are 3200 bytes, exactly the prefix, and with 6800 zero bytes the whole is 10000.
  // If the cut kept the end instead of the beginning, the server would decode silence.
  const std::string pre_roll = Pcm(Tone(1600)) + std::string(6800, '\0');
  ASSERT_EQ(ErrorCode(s_.Invoke(AudioRequest(TARVEL_RUX_START, pre_roll.data(), pre_roll.size()))),
            TARVEL_RUX_SUCCESS);
  s_.Feed("");
  std::string frames;
  for (const std::string& frame : s_.server.Frames()) frames += frame;
  ASSERT_EQ(frames.size(), 5u * 70);
  // What the server decodes is the tone.
  const std::string decoded = tarvel::testing::DecodeSpeexFrames(frames);
  // Five frames decode to 5 * 640 = 3200 bytes. The size has to be right before the bytes are
  // copied into samples.
  ASSERT_EQ(decoded.size(), 3200u);
  std::vector<int16_t> samples(decoded.size() / 2);
  // Copied rather than cast, because a string's bytes can't be read as int16_t through a converted
  // pointer without breaking the aliasing rules.
  std::memcpy(samples.data(), decoded.data(), decoded.size());
  double energy = 0;
  // Summed as double: one squared sample can reach 2^30, so a few loud ones would overflow an int.
  for (int16_t sample : samples) energy += static_cast<double>(sample) * sample;
  // The check is on the root mean square, so it doesn't depend on the codec giving back the exact
  // samples. Silence would come out near 0.
  EXPECT_GT(std::sqrt(energy / samples.size()), 3000);
}

TEST_F(OnlineRecognizerScriptedTest, TranscriptTagsAreRemovedOnlyWhenRawSwitchesAreOn) {
  const std::string tagged = "call <noise>mom<sil> now";
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw);
    ScriptedSession s;
    s.Invoke(SetParamRequest([&](Parameter* r) {
      r->SetParam(TARVEL_RUX_RETURN_RAW_PARTIAL, raw);
      r->SetParam(TARVEL_RUX_RETURN_RAW_FINAL, raw);
    }));
    ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
    s.server.Push(Typed("partial_result", tagged));
    s.server.Push(Typed("speech_end", tagged));
    ASSERT_TRUE(s.callback.WaitFor(TARVEL_RUX_CB_FINAL_TRANSCRIPT));
    // Only the tags go and the spaces around them stay: "call " + "mom" + " now". With the
    // switches off, the text reaches the host exactly as the server sent it.
    const std::string expected = raw ? "call mom now" : tagged;
    // The partial was pushed before the final and both are delivered on the receiving thread, so
    // it is already recorded once the final has arrived. at(0) throws if it is missing, where [0]
    // would be undefined.
    EXPECT_EQ(s.callback.Of(TARVEL_RUX_CB_PARTIAL_TRANSCRIPT).at(0).info, expected);
    EXPECT_EQ(s.callback.Of(TARVEL_RUX_CB_FINAL_TRANSCRIPT).at(0).info, expected);
  }
}

TEST_F(OnlineRecognizerScriptedTest, PartialsFollowTheirSwitch) {
  s_.Invoke(
      SetParamRequest([](Parameter* r) { r->SetParam(TARVEL_RUX_ENABLE_CB_PARTIAL, false); }));
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  s_.server.Push(Typed("partial_result", "hidden"));
  // The final goes out after the partial and serves as a marker: once it has arrived, a partial
  // still missing was suppressed and isn't merely late.
  s_.server.Push(Typed("speech_end", "shown"));
  ASSERT_TRUE(s_.callback.WaitFor(TARVEL_RUX_CB_FINAL_TRANSCRIPT));
  EXPECT_TRUE(s_.callback.Of(TARVEL_RUX_CB_PARTIAL_TRANSCRIPT).empty());
}

TEST_F(OnlineRecognizerScriptedTest, EachCallbackArrivesOnItsThread) {
  s_.Invoke(SetParamRequest([](Parameter* r) { r->SetParam(TARVEL_RUX_ENABLE_CB_VOLUME, true); }));
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  s_.Feed(Pcm(Tone(320)));
  s_.server.Push(Typed("partial_result", "ca"));
  s_.server.Push(kSilence);
  s_.server.Push(Typed("speech_end", "call"));
  // A result takes three messages: the header says that the next message is the result's body, the
  // body comes gzipped, and kResultEnd has the result delivered.
  s_.server.Push(kHeader);
  s_.server.Push(tarvel::testing::GzipText("{\"domain\":\"d\"}"));
  s_.server.Push(kResultEnd);
  ASSERT_TRUE(s_.callback.WaitFor(TARVEL_RUX_CB_RESULT));
  // Remote silence and the result pass through the queue, so neither is certain to have arrived
  // when the last push returns. Both are awaited before the list of deliveries is examined.
  ASSERT_TRUE(s_.callback.WaitFor(TARVEL_RUX_CB_REMOTE_SILENCE));
  const std::thread::id host = std::this_thread::get_id();
  const std::thread::id receiving = s_.server.RunThread();
  EXPECT_NE(receiving, host);
  for (const Delivery& d : s_.callback.All()) {
    SCOPED_TRACE(d.kind);
    // The volume is delivered from within Feed, on the thread that feeds. A slow volume callback
    // therefore holds up the host's own audio path.
    if (d.kind == TARVEL_RUX_CB_VOLUME) {
      EXPECT_EQ(d.thread, host);
    } else if (d.kind == TARVEL_RUX_CB_PARTIAL_TRANSCRIPT ||
               d.kind == TARVEL_RUX_CB_FINAL_TRANSCRIPT) {
      EXPECT_EQ(d.thread, receiving);
    } else {
      // Through the callback queue, on a pool thread.
      EXPECT_NE(d.thread, host);
    }
  }
  // One each of volume, partial, remote silence, final and result. The exact count also rules out
  // a callback that is delivered twice.
  EXPECT_EQ(s_.callback.All().size(), 5u);
  EXPECT_EQ(s_.callback.Kinds().back(), TARVEL_RUX_CB_RESULT);
  EXPECT_EQ(s_.callback.Of(TARVEL_RUX_CB_RESULT)[0].info, "{\"domain\":\"d\"}");
}

// Notes how many end signals had gone out when the remote silence arrived.
class SilenceWatcher : public RecordingCallback {
 public:
  explicit SilenceWatcher(ScriptedSession* session) : session_(session) {}
  void CallBack(const Parameter& record) override {
    if (record.GetParam(TARVEL_RUX_CB_TYPE).AsString() == TARVEL_RUX_CB_REMOTE_SILENCE) {
      // Counted before the base class records the delivery. The recording is what lets the test's
      // WaitFor return, so in the other order the test could read the value before it was set.
      end_signals_at_silence = session_->Count(kEndSignal);
    }
    RecordingCallback::CallBack(record);
  }
  // Written on a callback thread and read by the test, hence atomic. -1 means that no remote
  // silence came, which differs from 0, where it came before the end signal.
  std::atomic<int> end_signals_at_silence{-1};

 private:
  // Borrowed, and used in CallBack, so it has to be valid for as long as callbacks can arrive.
  ScriptedSession* session_;
};

TEST_F(OnlineRecognizerScriptedTest, RemoteSilenceSendsTheEndSignalBeforeTellingTheHost) {
  SilenceWatcher watcher(&s_);
  s_.Invoke(CallbackRequest(&watcher));
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  s_.server.Push(kSilence);
  ASSERT_TRUE(watcher.WaitFor(TARVEL_RUX_CB_REMOTE_SILENCE));
  // The host may react to the silence callback at once, so the end signal must already be out by
  // then. A 0 here would mean that the host was told first.
  EXPECT_EQ(watcher.end_signals_at_silence, 1);
  EXPECT_EQ(watcher.Of(TARVEL_RUX_CB_REMOTE_SILENCE)[0].info, "");
}

TEST_F(OnlineRecognizerScriptedTest, EndAndCancelSignalsGoOutOncePerSession) {
  // STOP while connected but not yet ready is ignored.
  s_.server.AnswerStart(false);
  std::future<int> started = s_.StartAsync();
  ASSERT_TRUE(s_.server.WaitForTexts(1));
  s_.Invoke(Request(TARVEL_RUX_STOP));
  // Nothing may go out before "server_ready". What becomes of such an early STOP is pinned down in
  // TheSessionEndsWithItsResultsOnceTheServerIsReady: the end signal follows the held audio once
  // the server is ready.
  EXPECT_EQ(s_.Count(kEndSignal), 0);
  s_.server.Push(kReady);
  ASSERT_EQ(started.get(), TARVEL_RUX_SUCCESS);

  s_.Invoke(Request(TARVEL_RUX_STOP));
  s_.Invoke(Request(TARVEL_RUX_STOP));
  // Three STOPs by now, one of them before the server was ready, and still a single end signal.
  EXPECT_EQ(s_.Count(kEndSignal), 1);
  s_.Invoke(Request(TARVEL_RUX_CANCEL));
  s_.Invoke(Request(TARVEL_RUX_CANCEL));
  EXPECT_EQ(s_.Count(kCancelSignal), 1);
  ASSERT_TRUE(s_.server.WaitForEnd());
  // The connection is closed by now. A STOP without a session must neither fail nor send anything.
  s_.Invoke(Request(TARVEL_RUX_STOP));
  EXPECT_EQ(s_.Count(kEndSignal), 1);
  // CANCEL raises no callback at all.
  EXPECT_TRUE(s_.callback.All().empty());

  // A new session sends its own signals again.
  s_.server.AnswerStart(true);
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  s_.Invoke(Request(TARVEL_RUX_STOP));
  // Count adds up over all connections of this server, so 2 means one signal from each session.
  EXPECT_EQ(s_.Count(kEndSignal), 2);
}

// One way for the server to end a session. The kinds are compared as a whole list, so an extra,
// missing or misplaced callback fails the row.
struct EndPathCase {
  const char* name;
  std::vector<std::string> messages;  // after "server_ready"
  std::vector<std::string> kinds;     // the callbacks, in order
  // Compared only when it is 0 or more; -1 is for rows that expect no error callback.
  int error_code;                     // of the last error callback, or -1
};

TEST(OnlineRecognizerEndPathTest, EachServerEndingGivesItsCallbacksAndFreesTheService) {
  const std::string result = "{\"domain\":\"phone\",\"status\":\"success\"}";
  // Not every error ends a session. After "GARBAGE" the error comes first and the result still
  // follows, and a text that isn't JSON is passed over, so the kResultEnd behind it gives a plain
  // result. The size limit applies to the decompressed body: kMaxResultBytes spaces pass and one
  // more is refused, although both are tiny when compressed.
  const std::vector<EndPathCase> cases = {
      {"result",
       {Typed("speech_end", "call"), kHeader, tarvel::testing::GzipText(result), kResultEnd},
       {TARVEL_RUX_CB_FINAL_TRANSCRIPT, TARVEL_RUX_CB_RESULT},
       -1},
      {"server error", {"{\"type\":\"server_error\"}"}, {TARVEL_RUX_CB_ERROR}, 6},
      {"empty final", {Typed("speech_end", "")}, {TARVEL_RUX_CB_ERROR}, 7},
      {"garbage, then the result",
       {Typed("speech_end", "GARBAGE"), kHeader, tarvel::testing::GzipText(result), kResultEnd},
       {TARVEL_RUX_CB_ERROR, TARVEL_RUX_CB_RESULT},
       8},
      {"empty status",
       {Typed("speech_end", "x"), kHeader, tarvel::testing::GzipText("{\"status\":\"empty\"}"),
        kResultEnd},
       {TARVEL_RUX_CB_FINAL_TRANSCRIPT, TARVEL_RUX_CB_ERROR},
       7},
      {"bad JSON is skipped", {"not json", kResultEnd}, {TARVEL_RUX_CB_RESULT}, -1},
      // A session whose result is lost ends with a server error, not with an
      // empty result.
      {"a result that does not decompress",
       {kHeader, "not gzip", kResultEnd},
       {TARVEL_RUX_CB_ERROR},
       6},
      {"a result of exactly 4 MiB",
       {kHeader, tarvel::testing::GzipText(std::string(OnlineRecognizerBase::kMaxResultBytes, ' ')),
        kResultEnd},
       {TARVEL_RUX_CB_RESULT},
       -1},
      {"a result beyond 4 MiB",
       {kHeader,
        tarvel::testing::GzipText(std::string(OnlineRecognizerBase::kMaxResultBytes + 1, ' ')),
        kResultEnd},
       {TARVEL_RUX_CB_ERROR},
       6},
  };
  for (const EndPathCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSession s;
    ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
    for (const std::string& message : c.messages) s.server.Push(message);
    ASSERT_TRUE(s.server.WaitForEnd());
    // The end of the connection doesn't mean that the queued callbacks have run, so their number
    // is awaited as well before the order is compared.
    ASSERT_TRUE(s.callback.WaitForCount(c.kinds.size()));
    ASSERT_EQ(s.callback.Kinds(), c.kinds);
    if (c.error_code >= 0) {
      EXPECT_EQ(s.callback.Of(TARVEL_RUX_CB_ERROR).back().code, c.error_code);
    }
    // A new session starts once the loop has ended.
    ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
    // Counts both connections of this row. One would mean that the second START was ignored
    // although it returned success.
    EXPECT_EQ(s.server.Connections(), 2);
  }
}

TEST_F(OnlineRecognizerScriptedTest, ConnectionErrorsEndTheSessionWithAServerError) {
  s_.server.RefuseConnections();
  // START reports success even though the connection is refused. Its return value covers only the
  // request; a failure to connect reaches the host through the error callback.
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  EXPECT_EQ(s_.callback.WaitForError(), TARVEL_RUX_ERR_SERVER_ERROR);

  ScriptedSession dropped;
  ASSERT_EQ(dropped.Start(), TARVEL_RUX_SUCCESS);
  dropped.server.Drop();
  EXPECT_EQ(dropped.callback.WaitForError(), TARVEL_RUX_ERR_SERVER_ERROR);
  // A drop gives exactly one callback. An additional empty result or a second error would leave
  // the host handling the same end twice.
  EXPECT_EQ(dropped.callback.All().size(), 1u);
}

TEST_F(OnlineRecognizerScriptedTest, NoServerReadyEndsStartWithANetworkErrorAfterItsWait) {
  s_.server.AnswerStart(false);
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  const int64_t waited = MsSince(start);
  // The wait is about 3 seconds. The lower bound allows 100 ms for timer rounding, and the upper
  // one leaves room for a busy machine.
  EXPECT_GE(waited, 2900);
  EXPECT_LT(waited, 6000);
  EXPECT_EQ(s_.callback.WaitForError(), TARVEL_RUX_ERR_NETWORK_ERROR);
  // The connection did come about, so giving up must also close it. Otherwise the old loop would
  // stand in the way of the next START.
  EXPECT_TRUE(s_.server.WaitForEnd());
}

TEST_F(OnlineRecognizerScriptedTest, AnUnknownServerHostEndsStartAtOnce) {
  // The .invalid domain is reserved and never resolves, so the failure happens at the name lookup
  // on any machine.
  s_.sdk.Set(TARVEL_RUX_SERVER_URL, std::string("no-such-host.invalid"));
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  // Well below the wait of about 3 seconds for "server_ready": a failed lookup must not sit that
  // time out.
  EXPECT_LT(MsSince(start), 2500);
  EXPECT_EQ(s_.callback.WaitForError(), TARVEL_RUX_ERR_NETWORK_ERROR);
  EXPECT_EQ(s_.server.Connections(), 0);
}

TEST_F(OnlineRecognizerScriptedTest, StartReturnsAsSoonAsTheServerIsReady) {
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  EXPECT_LT(MsSince(start), 1500);
}

TEST(OnlineRecognizerStopWhileConnectingTest, TheSessionEndsWithItsResultsOnceTheServerIsReady) {
  ScriptedSession s;
  s.Invoke(SetParamRequest([](Parameter* r) {
    r->SetParam(TARVEL_RUX_ONLINE_ASR_MODE, std::string("keywords"));
    r->SetParam(TARVEL_RUX_PERFECT_MATCH_KEYWORDS, std::vector<std::string>{"mom"});
  }));
  // Keeps the connect pending, so that the STOP surely falls into the connecting state. Without
  // the hold, the in-process server could be ready before the STOP comes.
  s.server.HoldConnects();
  std::future<int> started = s.StartAsync();
  ASSERT_TRUE(s.server.WaitForHeldConnect());
  s.Feed(Pcm(Tone(640)));  // two frames, held until the server is ready
  s.Invoke(Request(TARVEL_RUX_STOP));
  s.Feed(Pcm(Tone(640)));  // after the STOP: not sent
  s.server.ReleaseConnects();
  EXPECT_EQ(started.get(), TARVEL_RUX_SUCCESS);
  // Two texts are the start message and the end signal. With both there, the order of everything
  // between them is settled.
  ASSERT_TRUE(s.server.WaitForTexts(2));
  const std::vector<std::string> sequence = s.server.Sequence();
  // One start message, two frames (1280 bytes / 640) and one end signal. Audio fed after the STOP
  // would show up as two more entries.
  ASSERT_EQ(sequence.size(), 4u);
  // The start message still carries what was set before the STOP.
  EXPECT_EQ(ParseJson(sequence[0])["query_context"], "mom");
  EXPECT_EQ(sequence[1], ScriptedServer::kFrameEntry);
  EXPECT_EQ(sequence[2], ScriptedServer::kFrameEntry);
  EXPECT_EQ(sequence[3], kEndSignal);
  s.server.Push(Typed("speech_end", "call mom"));
  s.server.Push(kHeader);
  s.server.Push(tarvel::testing::GzipText("{\"domain\":\"phone\"}"));
  s.server.Push(kResultEnd);
  ASSERT_TRUE(s.callback.WaitFor(TARVEL_RUX_CB_RESULT));
  EXPECT_EQ(s.callback.Kinds(),
            (std::vector<std::string>{TARVEL_RUX_CB_FINAL_TRANSCRIPT, TARVEL_RUX_CB_RESULT}));
  ASSERT_TRUE(s.server.WaitForEnd());
  ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
  // The STOP did reset the mode, but only for the session after it. Resetting before the first
  // start message was built would have lost the "mom" checked above.
  EXPECT_EQ(ParseJson(s.server.Sequence().back())["scene"], "general");

  // Connected, the start message sent, the server not yet ready: the same.
  ScriptedSession connected;
  connected.server.AnswerStart(false);
  std::future<int> connected_start = connected.StartAsync();
  ASSERT_TRUE(connected.server.WaitForTexts(1));
  connected.Feed(Pcm(Tone(640)));
  connected.Invoke(Request(TARVEL_RUX_STOP));
  connected.Feed(Pcm(Tone(640)));
  connected.server.Push(kReady);
  EXPECT_EQ(connected_start.get(), TARVEL_RUX_SUCCESS);
  ASSERT_TRUE(connected.server.WaitForTexts(2));
  // The start message holds a new msg_id each time, so the first entry is taken from the sequence
  // itself. What is compared is the number of entries and the three behind it.
  EXPECT_EQ(connected.server.Sequence(),
            (std::vector<std::string>{connected.server.Sequence()[0], ScriptedServer::kFrameEntry,
                                      ScriptedServer::kFrameEntry, kEndSignal}));

  // A connection that fails ends the stopped session with its error.
  ScriptedSession refused;
  refused.server.HoldConnects();
  // Together with the hold, the connect fails only on ReleaseConnects, after the STOP. A stopped
  // session must still report its failure, or the host would wait for a result that never comes.
  refused.server.RefuseConnections();
  std::future<int> refused_start = refused.StartAsync();
  ASSERT_TRUE(refused.server.WaitForHeldConnect());
  refused.Invoke(Request(TARVEL_RUX_STOP));
  refused.server.ReleaseConnects();
  EXPECT_EQ(refused_start.get(), TARVEL_RUX_SUCCESS);
  EXPECT_EQ(refused.callback.WaitForError(), TARVEL_RUX_ERR_SERVER_ERROR);
}

TEST_F(OnlineRecognizerScriptedTest, AStartDuringARunningSessionIsIgnoredAtOnce) {
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  // The server may keep the session open for as long as it likes.
  tarvel::testing::StderrCapture capture;
  // An ignored START returns success as well, so only the log record and the unchanged connection
  // count tell it apart from one that took effect.
  EXPECT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  EXPECT_TRUE(HasRecord(capture.Lines(), 'W', "Ignore start in state:kServerReady"));
  EXPECT_EQ(s_.server.Connections(), 1);
  // The session goes on undisturbed.
  s_.server.Push(Typed("speech_end", "call"));
  EXPECT_TRUE(s_.callback.WaitFor(TARVEL_RUX_CB_FINAL_TRANSCRIPT));
}

TEST_F(OnlineRecognizerScriptedTest, AStartAfterTheEndWaitsForTheOldLoopWithABound) {
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  // With ends held, the session is over for the host, who gets the error, while the old
  // connection's loop is still running. The next START has to cope with that gap.
  s_.server.HoldEnds();
  s_.server.Push("{\"type\":\"server_error\"}");
  ASSERT_EQ(s_.callback.WaitForError(), TARVEL_RUX_ERR_SERVER_ERROR);
  ASSERT_TRUE(s_.server.WaitForEndRequest());
  // The loop closes while START waits: the new session starts then.
  std::future<int> waiting = s_.StartAsync();
  // After 300 ms START must still be waiting. Returning early would mean that it had been refused
  // or had opened a second connection beside the first.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  s_.server.ReleaseEnds();
  EXPECT_EQ(waiting.get(), TARVEL_RUX_SUCCESS);
  EXPECT_EQ(s_.server.Connections(), 2);

  // A loop that does not close in time: START gives up and says so.
  s_.server.HoldEnds();
  s_.Invoke(Request(TARVEL_RUX_CANCEL));
  ASSERT_TRUE(s_.server.WaitForEndRequest());
  const Clock::time_point start = Clock::now();
  tarvel::testing::StderrCapture capture;
  // Unlike a START during a running session, this one is reported as a failure: no session is
  // there to carry on, and none was started.
  EXPECT_EQ(s_.Start(), TARVEL_RUX_ERR_BAD_STATE);
  // The 100 ms are a margin for timer rounding. The bound uses the recognizer's constant, while
  // the log text below spells it out as 3000ms, so a change to the constant needs a change there
  // too.
  EXPECT_GE(MsSince(start), OnlineRecognizerBase::kPreviousLoopWaitMs - 100);
  EXPECT_TRUE(HasRecord(capture.Lines(), 'W',
                        "Ignore start: the previous connection is still closing "
                        "after 3000ms"));
  EXPECT_EQ(s_.server.Connections(), 2);
  s_.server.ReleaseEnds();
  ASSERT_TRUE(s_.server.WaitForEnd());
  // Giving up leaves the service usable: once the old loop has closed, START works with no further
  // step.
  EXPECT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  EXPECT_EQ(s_.server.Connections(), 3);
}

// provoke has to start the session itself, since one of the errors is raised by START. code is the
// first error that must arrive.
struct ErrorThreadCase {
  const char* name;
  std::function<void(ScriptedSession*)> provoke;
  int code;
};

// Errors go through the callback queue: never on the thread that raised them.
TEST(OnlineRecognizerErrorDeliveryTest, ErrorsComeOnTheCallbackQueue) {
  const std::vector<ErrorThreadCase> cases = {
      {"raised by START on the host's thread",
       [](ScriptedSession* s) {
         s->sdk.Set(TARVEL_RUX_SERVER_URL, std::string("no-such-host.invalid"));
         EXPECT_EQ(s->Start(), TARVEL_RUX_SUCCESS);
       },
       TARVEL_RUX_ERR_NETWORK_ERROR},
      {"raised by the receiving thread, the session going on",
       [](ScriptedSession* s) {
         EXPECT_EQ(s->Start(), TARVEL_RUX_SUCCESS);
         s->server.Push(Typed("speech_end", "GARBAGE"));
       },
       TARVEL_RUX_ERR_GARBAGE},
      {"raised by the receiving thread, the session ending",
       [](ScriptedSession* s) {
         EXPECT_EQ(s->Start(), TARVEL_RUX_SUCCESS);
         s->server.HoldEnds();  // the receiving thread stays busy meanwhile
         s->server.Push("{\"type\":\"server_error\"}");
       },
       TARVEL_RUX_ERR_SERVER_ERROR},
  };
  for (const ErrorThreadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSession s;
    c.provoke(&s);
    ASSERT_EQ(s.callback.WaitForError(), c.code);
    const std::thread::id delivered_on = s.callback.Of(TARVEL_RUX_CB_ERROR)[0].thread;
    EXPECT_NE(delivered_on, std::this_thread::get_id());
    // The row with the unknown host never connects, so there is no receiving thread to compare
    // with.
    if (s.server.Connections() > 0) {
      EXPECT_NE(delivered_on, s.server.RunThread());
    }
    // One row leaves its connection held open. It is let go before s is destroyed, so that the
    // teardown isn't held up by it.
    s.server.ReleaseEnds();
  }
}

TEST_F(OnlineRecognizerScriptedTest, ASessionsEndDiscardsItsLeftoverAudio) {
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  s_.Feed(Pcm(Tone(500)));  // one frame, 360 bytes left over
  ASSERT_EQ(s_.server.Frames().size(), 1u);
  s_.Finish();
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  s_.Feed(Pcm(Tone(150)));  // with the 360 bytes, these 300 would make a frame
  EXPECT_EQ(s_.server.Frames().size(), 1u);
  // 300 + 340 bytes are exactly one frame, which shows that the 300 were kept and only the earlier
  // session's 360 were dropped.
  s_.Feed(Pcm(Tone(170)));
  EXPECT_EQ(s_.server.Frames().size(), 2u);

  // Audio held for a server that never became ready goes with its session.
  s_.Finish();
  s_.server.AnswerStart(false);
  std::future<int> started = s_.StartAsync();
  // Texts are counted over all connections, so the third one is this session's start message.
  ASSERT_TRUE(s_.server.WaitForTexts(3));
  // 6400 bytes, ten frames' worth. If they outlived the dropped session, they would go out with
  // the empty Feed below and raise the count of 2.
  s_.Feed(Pcm(Tone(3200)));
  s_.server.Drop();
  ASSERT_EQ(s_.callback.WaitForError(), TARVEL_RUX_ERR_SERVER_ERROR);
  EXPECT_EQ(started.get(), TARVEL_RUX_SUCCESS);
  ASSERT_TRUE(s_.server.WaitForEnd());
  s_.server.AnswerStart(true);
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  s_.Feed("");
  EXPECT_EQ(s_.server.Frames().size(), 2u);
}

struct StopCase {
  const char* name;
  bool from_volume_callback;
};

TEST(OnlineRecognizerAfterStopTest, NoAudioFollowsTheEndSignal) {
  for (const StopCase& c :
       {StopCase{"STOP from the host", false}, StopCase{"STOP from the volume callback", true}}) {
    SCOPED_TRACE(c.name);
    Service* service = nullptr;
    // Declared before the session and so destroyed after it, which keeps the callback valid
    // through the session's teardown. service is filled in before the first callback can come.
    HookedCallback stopper([&](const std::string& kind) {
      if (c.from_volume_callback && kind == TARVEL_RUX_CB_VOLUME) {
        // Volume callbacks run inside Feed on the feeding thread, so this STOP re-enters the
        // service while it is still handling audio. The service must not hold a lock across the
        // callback that Invoke needs.
        service->Invoke(Request(TARVEL_RUX_STOP));
      }
    });
    ScriptedSession s;
    service = &s.service;
    s.Invoke(CallbackRequest(&stopper));
    s.Invoke(SetParamRequest(
        [&](Parameter* r) { r->SetParam(TARVEL_RUX_ENABLE_CB_VOLUME, c.from_volume_callback); }));
    ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
    if (!c.from_volume_callback) s.Invoke(Request(TARVEL_RUX_STOP));
    // 3200 bytes, five frames. In the callback case the STOP arrives while this block is being
    // handled, so frames not yet sent from it are covered by the rule too.
    s.Feed(Pcm(Tone(1600)));
    s.Feed(Pcm(Tone(1600)));
    const std::vector<std::string> sequence = s.server.Sequence();
    auto end = std::find(sequence.begin(), sequence.end(), std::string(kEndSignal));
    ASSERT_NE(end, sequence.end());
    // Counts the frame entries from the end signal onwards. Frames before it are allowed, since
    // the two cases stop at different points.
    EXPECT_EQ(std::count(end, sequence.end(), std::string(ScriptedServer::kFrameEntry)), 0);
    // Audio after the STOP must not reach the volume callback either: none when the host stopped
    // first, and at most the one that issued the STOP.
    EXPECT_LE(stopper.Of(TARVEL_RUX_CB_VOLUME).size(), 1u);
  }
}

struct AbandonCase {
  const char* name;
  // Ends the session whose connect hangs; false when the service is gone.
  std::function<bool(ScriptedSession*)> end;
};

// A server address that never answers: the session's end abandons the
// connect, so neither the next START nor the release waits for it.
TEST(OnlineRecognizerAbandonedConnectTest, TheEndOfTheSessionLetsGoOfTheConnect) {
  const std::vector<AbandonCase> cases = {
      {"START time-out",
       [](ScriptedSession* s) {
         EXPECT_EQ(s->Start(), TARVEL_RUX_SUCCESS);
         EXPECT_EQ(s->callback.WaitForError(), TARVEL_RUX_ERR_NETWORK_ERROR);
         return true;
       }},
      {"CANCEL",
       [](ScriptedSession* s) {
         std::future<int> started = s->StartAsync();
         EXPECT_TRUE(s->server.WaitForHeldConnect());
         s->Invoke(Request(TARVEL_RUX_CANCEL));
         EXPECT_EQ(started.get(), TARVEL_RUX_SUCCESS);
         return true;
       }},
      {"release after the time-out",
       [](ScriptedSession* s) {
         EXPECT_EQ(s->Start(), TARVEL_RUX_SUCCESS);
         // The clock starts after START has run into its time-out, so only the release is
         // measured.
         const Clock::time_point start = Clock::now();
         s->service.Deinit();
         s->released = true;
         EXPECT_LT(MsSince(start), 1500);
         return false;
       }},
  };
  for (const AbandonCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSession s;
    s.server.HoldConnects();
    // Lets a held connect give up when the session ends.
    // ASessionEndedWhileConnectingClosesTheLateConnection covers the other course, where the
    // connect goes through after the end.
    s.server.AbandonHeldConnectsOnEnd();
    // The release row leaves no service to start again, so the second half is only for sessions
    // that ended with the service still alive.
    if (!c.end(&s)) continue;
    s.server.ReleaseConnects();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
    // Less than the 3 seconds that START grants an old loop, so the abandoned connect really is
    // gone and wasn't just waited out.
    EXPECT_LT(MsSince(start), 1500);
    EXPECT_EQ(s.server.Connections(), 2);
  }
}

TEST_F(OnlineRecognizerScriptedTest, CancelEndsSilentlyAndAllowsANewSession) {
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  s_.Invoke(Request(TARVEL_RUX_CANCEL));
  ASSERT_TRUE(s_.server.WaitForEnd());
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  s_.Finish();
  ASSERT_TRUE(s_.callback.WaitFor(TARVEL_RUX_CB_RESULT));
  // The fixture records both sessions in one list. A single result therefore also proves that the
  // cancelled session added nothing, not even late.
  EXPECT_EQ(s_.callback.Kinds(), std::vector<std::string>{TARVEL_RUX_CB_RESULT});
}

TEST_F(OnlineRecognizerScriptedTest, ASessionEndedWhileConnectingClosesTheLateConnection) {
  s_.server.HoldConnects();
  std::future<int> start = s_.StartAsync();
  ASSERT_TRUE(s_.server.WaitForHeldConnect());
  s_.Invoke(Request(TARVEL_RUX_CANCEL));
  EXPECT_EQ(start.get(), TARVEL_RUX_SUCCESS);
  s_.server.ReleaseConnects();
  // The connection made after the end is closed at once, so the next
  // session can start.
  ASSERT_TRUE(s_.server.WaitForEnd());
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  // The late connection counts as well: one for the cancelled session and one for the new one.
  EXPECT_EQ(s_.server.Connections(), 2);
  s_.Finish();
  EXPECT_TRUE(s_.callback.WaitFor(TARVEL_RUX_CB_RESULT));
}

TEST_F(OnlineRecognizerScriptedTest, ASessionEndedBeforeItsResultLeavesNothingForTheNext) {
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  s_.server.Push(kHeader);
  s_.server.Push(tarvel::testing::GzipText("{\"first\":1}"));
  // Leaves two things behind when the connection drops: a finished body that was never delivered,
  // and a header still waiting for its body.
  s_.server.Push(kHeader);  // the session ends before this result
  s_.server.Drop();
  ASSERT_EQ(s_.callback.WaitForError(), TARVEL_RUX_ERR_SERVER_ERROR);
  ASSERT_TRUE(s_.server.WaitForEnd());
  // "server_ready" of the next session is not taken for a result, and its
  // result without a result message is empty.
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  s_.Feed(Pcm(Tone(320)));
  // A frame goes out only after "server_ready" was understood. Had the old header still been
  // pending, that message would have been swallowed as a result body.
  EXPECT_EQ(s_.server.Frames().size(), 1u);
  s_.Finish();
  ASSERT_TRUE(s_.callback.WaitFor(TARVEL_RUX_CB_RESULT));
  EXPECT_EQ(s_.callback.Of(TARVEL_RUX_CB_RESULT)[0].info, "");
}

TEST_F(OnlineRecognizerScriptedTest, ReleaseMidSessionReturnsPromptlyAndCallsBackNoMore) {
  ASSERT_EQ(s_.Start(), TARVEL_RUX_SUCCESS);
  s_.server.Push(Typed("partial_result", "ca"));
  ASSERT_TRUE(s_.callback.WaitFor(TARVEL_RUX_CB_PARTIAL_TRANSCRIPT));
  const Clock::time_point start = Clock::now();
  s_.service.Deinit();
  s_.released = true;
  EXPECT_LT(MsSince(start), 2000);
  // Taken after Deinit has returned, so the late message and the audio below are measured against
  // the final state of the released service.
  const size_t seen = s_.callback.All().size();
  s_.server.Push(Typed("speech_end", "late"));
  s_.Feed(Pcm(Tone(320)));
  EXPECT_EQ(s_.callback.All().size(), seen);
  // Releasing a running session cancels it at the server, once, just as a CANCEL from the host
  // would.
  EXPECT_EQ(s_.Count(kCancelSignal), 1);
}

// A host that starts the next session from the result callback while
// another of its threads releases the service.
TEST(OnlineRecognizerReleaseTest, StartFromACallbackDuringReleaseIsRefusedWithoutDeadlock) {
  tarvel::testing::StderrCapture capture;
  tarvel::testing::SyncCounter in_callback;
  // Written on the callback's thread and read by the test, hence atomic. -1 would show that the
  // callback never got as far as START.
  std::atomic<int> restart_code{-1};
  ScriptedSession* session = nullptr;
  // The callback blocks until the release is under way and only then calls START. This forces the
  // critical order: the release waits for the callback while the callback asks the service for a
  // new session.
  HookedCallback callback([&](const std::string& kind) {
    if (kind != TARVEL_RUX_CB_RESULT) return;
    in_callback.Increment();
    // Logged by the release once it lets no session start.
    EXPECT_TRUE(tarvel::testing::CaptureShows(&capture, "Ignore Cancel in state:kUninit"));
    restart_code = session->Start();
  });
  ScriptedSession s;
  session = &s;
  s.Invoke(CallbackRequest(&callback));
  ASSERT_EQ(s.Start(), TARVEL_RUX_SUCCESS);
  s.server.Push(kResultEnd);
  ASSERT_TRUE(in_callback.WaitAtLeast(1));
  // Set before the release begins, because the test performs the release itself, on another
  // thread.
  s.released = true;
  std::future<bool> released = std::async(std::launch::async, [&] { return s.service.Deinit(); });
  ASSERT_EQ(released.wait_for(std::chrono::milliseconds(tarvel::testing::kWaitDeadlineMs)),
            std::future_status::ready);
  EXPECT_TRUE(released.get());
  // The refused START still returns success. That it was refused shows only in the connection
  // count, which stays at 1.
  EXPECT_EQ(restart_code, TARVEL_RUX_SUCCESS);
  EXPECT_EQ(s.server.Connections(), 1);
}

// Runs without the scripted server: the service comes from the SDK itself and talks to its
// built-in mock client, which has to be enabled before START.
TEST(OnlineRecognizerMockTest, TheSimulatedServerCarriesASessionWhenSwitchedOn) {
  SdkObject sdk;
  ASSERT_TRUE(sdk.ok());
  Service* service = sdk.rux()->GetService(TARVEL_RUX_ONLINE_ONEBOX);
  ASSERT_NE(service, nullptr);
  dynamic_cast<OnlineRecognizerBase*>(service)->EnableMockClient(2);
  RecordingCallback callback;
  service->Invoke(CallbackRequest(&callback));
  ASSERT_EQ(ErrorCode(service->Invoke(Request(TARVEL_RUX_START))), TARVEL_RUX_SUCCESS);
  service->Invoke(Request(TARVEL_RUX_STOP));
  // Mode 2 answers the end signal with an empty transcript.
  EXPECT_EQ(callback.WaitForError(), TARVEL_RUX_ERR_NO_SPEECH);
  // callback is declared after sdk and so destroyed before it. Releasing the service here ends its
  // use of the callback while that object still exists.
  EXPECT_TRUE(sdk.rux()->ReleaseService(service));
}

}  // namespace
}  // namespace testing
}  // namespace rux
}  // namespace tarvel
