/*
 * Drives the synthesis service through its SET_PARAM, FEED_TEXT, READ and STOP requests and
 * compares the PCM it hands out with a reference decoded from the same Speex frames. The fixture
 * prepares that reference once per test. Start then scripts an HTTP peer with JSON replies and
 * points a new SDK object at it, after which a test feeds text and reads, mostly until a READ
 * reports -1. The peer queues the requests it sees, so a test checking a later request first has
 * to take the earlier ones. The debug folder, transfer time-out and fetch-end hook live outside
 * the fixture, and its destructor puts them back.
 */
#include "sdk/rux/services/online_tts/online_tts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/tarvel/base/logging.h"
#include "quenlo6/rux_keys.h"
#include "quenlo6/speech_rux.h"
#include "sdk/rux/framework/debug_config.h"
#include "sdk/rux/framework/param_config_keys.h"
#include "sdk/rux/framework/rux_param_buddy_keys.h"
#include "sdk/rux/framework/speech_rux_impl.h"
#include "tests/support/chunked_http_peer.h"
#include "tests/support/hang_watchdog.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_port.h"
#include "tests/support/returns_within.h"
#include "tests/support/speex_frames.h"
#include "tests/support/sync_points.h"
#include "tests/support/synthetic_speech.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace rux {
namespace {

using testing::ChunkedHttpPeer;
using testing::SeenRequest;
using testing::StderrCapture;
using testing::TempDir;
using testing::TextReply;

const std::string kResources = QUENLO6_SOURCE_DIR "/resources";
const char kHost[] = "tts.test";
const char kAppKey[] = "K3Y-S3CRET-9";
// READs therefore cross frame borders: the first takes one whole decoded frame and 360 bytes of
// the second.
const size_t kBlock = 1000;  // not a multiple of a frame's 640 PCM bytes

using Query = std::vector<std::pair<std::string, std::string>>;

// The PCM the service must hand out for a body: the audio, then zeros up to
// a whole number of READ blocks.
std::string Padded(std::string pcm, size_t block) {
  // The test for a remainder matters: without it, a length that already fits would gain a whole
  // block of zeros. 640 bytes with a block of 1000 gain 360 zeros, 2000 bytes stay as they are,
  // and an empty string stays empty, which is what a synthesis without audio must give.
  if (pcm.size() % block != 0) pcm.append(block - pcm.size() % block, '\0');
  return pcm;
}

// An SDK object whose synthesis server is the HTTP peer, and one synthesis
// service of it.
class OnlineTtsTest : public ::testing::Test {
 protected:
  // The old folder is saved in the initialiser list, before the body overwrites the flag that the
  // destructor restores.
  OnlineTtsTest() : saved_debug_dir_(flag_debug_config_dir) {
    flag_debug_config_dir = temp_.File("debug");
    std::filesystem::create_directories(flag_debug_config_dir);
    speech_frames_ = testing::EncodeSpeexFrames(testing::SyntheticSpeech(16000, 0.6));
    // Speex is lossy, so the reference is what the encoded frames decode to, not the synthetic
    // speech they were made from. Comparing with the input samples would fail even for a correct
    // service.
    speech_pcm_ = testing::DecodeSpeexFrames(speech_frames_);
    speech_file_ = temp_.File("speech.spx");
    testing::WriteFileText(speech_file_, speech_frames_);
  }
  // The SDK object goes first, while the peer and the temporary folder it works with still exist;
  // members are destroyed only after this body has run.
  ~OnlineTtsTest() override {
    if (rux_ != nullptr) SpeechRux::DestroyInstance(rux_);
    flag_debug_config_dir = saved_debug_dir_;
    // Zero brings back the default time-out. A value left behind would act on the next test run in
    // the same process.
    SetTransferTimeoutMsForTesting(0);
    SetFetchEndHookForTesting(nullptr);
  }

  // Starts the peer with these replies and obtains the service of a fresh
  // SDK object, whose server is the peer, or `port` when that is given.
  void Start(const Json::Value& responses, bool use_speex = true, int port = 0) {
    // A test may call Start several times, once per case. The old SDK object goes before its peer
    // is replaced, and the pointer is cleared at once so that an assertion failing below does not
    // make the destructor destroy it a second time.
    if (rux_ != nullptr) SpeechRux::DestroyInstance(rux_);
    rux_ = nullptr;
    peer_.reset(new ChunkedHttpPeer(responses));
    // The ASSERT macros return without a value, so a helper that uses them has to stay void.
    ASSERT_TRUE(peer_->ok()) << peer_->error();
    // Zero means the peer's own port. With another port the peer still runs, but the service
    // connects elsewhere, as the refused-port case needs.
    if (port == 0) port = peer_->port();
    rux_ = static_cast<SpeechRuxImpl*>(SpeechRux::MakeInstance());
    Parameter init(TARVEL_RUX_INIT);
    init.SetParam(TARVEL_RUX_BASE_DIR, kResources);
    init.SetParam(TARVEL_RUX_BASE_DIR_RW, temp_.File("rw"));
    // Ends with this method, before a test opens its own capture, so start-up records do not mix
    // with the ones the test looks for.
    StderrCapture quiet;
    ASSERT_TRUE(rux_->Init(init));
    InfoSet* settings = rux_->GetInfoSet();
    ASSERT_TRUE(
        settings->Set(TARVEL_RUX_ONLINE_TTS_HOST, Value(TARVEL_RUX_ONLINE_TTS_HOST, kHost)));
    // The entry reads host, address, port, parted by colons. The service keeps using the name
    // tts.test, which then needs no name lookup, while the connection goes to the loopback port.
    const std::string map = std::string(kHost) + ":127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(settings->Set(TARVEL_RUX_HOST_IP_MAP, Value(TARVEL_RUX_HOST_IP_MAP, map)));
    ASSERT_TRUE(settings->Set(TARVEL_RUX_APP_KEY, Value(TARVEL_RUX_APP_KEY, kAppKey)));
    // The space is deliberate test input: it has to arrive escaped, as dev+7.
    ASSERT_TRUE(settings->Set(TARVEL_RUX_DEVICE_ID, Value(TARVEL_RUX_DEVICE_ID, "dev 7")));
    ASSERT_TRUE(settings->Set(TARVEL_RUX_USE_SPEEX, Value(TARVEL_RUX_USE_SPEEX, use_speex)));
    // Obtained last, so that host, key and codec are in place whenever the service reads them.
    service_ = rux_->GetService(TARVEL_RUX_ONLINE_TTS);
    ASSERT_NE(service_, nullptr);
  }

  // A fresh instance from the pool, as another host would get it.
  void Reobtain() {
    // The instance is released before the next is requested, so the pool may give the same one
    // back. The SetParam cases use this to show that one user's voice settings do not reach the
    // next.
    ASSERT_TRUE(rux_->ReleaseService(service_));
    service_ = rux_->GetService(TARVEL_RUX_ONLINE_TTS);
    ASSERT_NE(service_, nullptr);
  }

  // With an empty list the "split" entry is not created at all; with {150} it becomes an array
  // holding 150.
  Json::Value SpeechReply(const std::vector<int>& split = {}) const {
    Json::Value reply;
    reply["body_file"] = speech_file_;
    for (int size : split) reply["split"].append(size);
    return reply;
  }

  int Code(const Parameter& result) const { return result.GetParam(TARVEL_RUX_ERROR_CODE).AsInt(); }

  // All values travel in one request, so a language and its speaker arrive together. An empty list
  // sends a bare SET_PARAM, which changes nothing but is still refused during a synthesis; that
  // makes it usable as a probe for the end of one.
  int SetParams(const std::vector<std::pair<std::string, std::string>>& values) {
    Parameter request(TARVEL_RUX_SET_PARAM);
    for (const auto& value : values) request.SetParam(value.first, value.second);
    return Code(service_->Invoke(request));
  }

  // The code tells only whether the text was accepted. A transfer that fails later, even on a
  // refused port, still gives 0 here and shows up in the READ that returns -1.
  int Feed(const std::string& text) {
    Parameter request(TARVEL_RUX_FEED_TEXT);
    request.SetParam(TARVEL_RUX_TEXT, text);
    return Code(service_->Invoke(request));
  }

  int Stop() { return Code(service_->Invoke(Parameter(TARVEL_RUX_STOP))); }

  // One READ into `block`; its reported size, and its error code in `code`.
  int ReadWithCode(std::string* block, int* code) {
    Parameter request(TARVEL_RUX_READ);
    // The service writes straight into the string's storage, so the string's size sets how much
    // one READ asks for, and the string must stay alive and unresized until Invoke returns.
    request.SetParam(TARVEL_RUX_AUDIO_BUF, Buf(&(*block)[0], block->size()));
    Parameter result = service_->Invoke(request);
    *code = Code(result);
    return result.GetParam(TARVEL_RUX_TTS_READ_SIZE).AsInt();
  }

  // One READ that must succeed; its reported size.
  int Read(std::string* block) {
    int code = 0;
    const int size = ReadWithCode(block, &code);
    // Holds for a size of -1 too: with code 0 it marks a normal end, a stop, or that nothing was
    // fed.
    EXPECT_EQ(0, code);
    return size;
  }

  // READs until -1; everything the reads returned before, each of which
  // must have succeeded, and the code of the READ that gave -1.
  std::string ReadToEnd(int* end_code, size_t block_size = kBlock) {
    std::string all;
    // The fill is not zero, so padding that the service left unwritten in a first short block
    // would show as 0x55 instead of passing for silence.
    std::string block(block_size, '\x55');
    for (;;) {
      const int size = ReadWithCode(&block, end_code);
      // Checked before the code, because the -1 may carry a failure, and judging that is left to
      // the caller.
      if (size == -1) return all;
      EXPECT_EQ(0, *end_code);
      // A successful READ fills the whole block, the last one included, since its rest is padded
      // with zeros.
      EXPECT_EQ(static_cast<int>(block_size), size);
      all += block;
    }
  }

  // READs until a -1 that must end a synthesis that succeeded.
  std::string ReadAll(size_t block_size = kBlock) {
    int end_code = 0;
    std::string all = ReadToEnd(&end_code, block_size);
    EXPECT_EQ(0, end_code);
    return all;
  }

  // Feeds one text and reads all of its audio.
  std::string Synthesize(const std::string& text) {
    EXPECT_EQ(0, Feed(text));
    return ReadAll();
  }

  // Takes the oldest request not yet taken, so a test that compares several queries calls this
  // once per fed text, in feeding order.
  Query NextQuery() {
    SeenRequest request;
    EXPECT_TRUE(peer_->NextRequest(&request));
    return request.Query();
  }

  // Declared first and so destroyed last: the peer serves reply bodies from files in this folder.
  TempDir temp_;
  std::string saved_debug_dir_;
  std::string speech_frames_;
  std::string speech_pcm_;
  std::string speech_file_;
  std::unique_ptr<ChunkedHttpPeer> peer_;
  SpeechRuxImpl* rux_ = nullptr;
  // Obtained from rux_ and replaced together with it, so a copy of this pointer must not be kept
  // across another Start.
  Service* service_ = nullptr;
};

TEST_F(OnlineTtsTest, SendsTheQueryInKeyOrderWithTheEscapedTextLastAndTheHostHeader) {
  Json::Value responses;
  responses.append(SpeechReply());
  Start(responses);
  // Non-ASCII bytes, a comma, spaces, an ampersand and a question mark all need escaping. A bare
  // ampersand would end the text entry and begin a new one.
  const std::string text = "\xE4\xBD\xA0\xE5\xA5\xBD, world & more?";
  StderrCapture capture;
  EXPECT_EQ(Padded(speech_pcm_, kBlock), Synthesize(text));
  const std::string log = capture.Stop();

  SeenRequest request;
  ASSERT_TRUE(peer_->NextRequest(&request));
  EXPECT_EQ("GET", request.method);
  // Every entry brings its own leading ampersand, the first included, which is why the query
  // begins with "?&".
  EXPECT_EQ(
      "/api/streaming?&appkey=K3Y-S3CRET-9&audio_type=speex-wb-8&device_id=dev+7"
      "&english_speaker=brisna&language=Mandarin&mandarin_speaker=mirel&product=dovrel"
      "&speed=1.15&text=%E4%BD%A0%E5%A5%BD%2C+world+%26+more%3F",
      request.target);
  EXPECT_EQ(kHost, request.Header("Host"));
  // Header alone would not show a duplicate: the service's Host must replace the one made from the
  // connection, not be sent beside it.
  EXPECT_EQ(1, request.HeaderCount("Host"));
  // The key has to be in the request but must stay out of the log, even though the log does name
  // the text and voice.
  EXPECT_EQ(std::string::npos, log.find(kAppKey)) << log;
  EXPECT_NE(std::string::npos, log.find("Finished text(Mandarin, mirel, 1.15): " + text)) << log;
}

// The case is synthesized even when SET_PARAM is refused; `expected` then holds the defaults,
// which shows that a refused request left nothing behind.
struct ParamCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> values;
  int code;
  Query expected;  // the entries that carry the voice settings
};

// The query without the entries that do not depend on the voice settings.
Query VoiceEntries(const Query& query) {
  // Entries are dropped by name instead of picked by name, so one that the service sends
  // unexpectedly stays in and makes the comparison fail. The order is kept and is thus compared
  // too.
  Query kept;
  for (const auto& entry : query) {
    if (entry.first != "appkey" && entry.first != "audio_type" && entry.first != "device_id" &&
        entry.first != "product" && entry.first != "text") {
      kept.push_back(entry);
    }
  }
  return kept;
}

TEST_F(OnlineTtsTest, SetParamChoosesLanguageSpeakerAndSpeedAsSent) {
  Json::Value responses;
  responses.append(SpeechReply());
  Start(responses);
  // The order matters: the third case sets nothing and follows the Cantonese one, so it fails if
  // the pool hands back old settings. Cantonese itself is sent as sub_lan=can in place of a
  // language entry, with its own speaker under mandarin_speaker.
  const std::vector<ParamCase> cases = {
      {"defaults",
       {},
       0,
       {{"english_speaker", "brisna"},
        {"language", "Mandarin"},
        {"mandarin_speaker", "mirel"},
        {"speed", "1.15"}}},
      {"Cantonese",
       {{TARVEL_RUX_LANGUAGE, "Cantonese"}},
       0,
       {{"english_speaker", "brisna"},
        {"mandarin_speaker", "vantre"},
        {"speed", "1.15"},
        {"sub_lan", "can"}}},
      {"a pooled instance starts over",
       {},
       0,
       {{"english_speaker", "brisna"},
        {"language", "Mandarin"},
        {"mandarin_speaker", "mirel"},
        {"speed", "1.15"}}},
      {"English with a voice",
       {{TARVEL_RUX_LANGUAGE, "English"}, {TARVEL_RUX_SPEAKER, "brisna_lpcnet"}},
       0,
       {{"english_speaker", "brisna_lpcnet"},
        {"language", "English"},
        {"mandarin_speaker", "mirel"},
        {"speed", "1.15"}}},
      {"Mandarin voice and speed",
       {{TARVEL_RUX_SPEAKER, "kodet_lpcnet"}, {TARVEL_RUX_SPEED, "0.8"}},
       0,
       {{"english_speaker", "brisna"},
        {"language", "Mandarin"},
        {"mandarin_speaker", "kodet_lpcnet"},
        {"speed", "0.8"}}},
      {"English voice refused for Mandarin",
       {{TARVEL_RUX_SPEAKER, "brisna"}},
       TARVEL_RUX_ERR_INVALID_PARAM,
       {{"english_speaker", "brisna"},
        {"language", "Mandarin"},
        {"mandarin_speaker", "mirel"},
        {"speed", "1.15"}}},
      {"unknown language refused",
       {{TARVEL_RUX_LANGUAGE, "Klingon"}},
       TARVEL_RUX_ERR_INVALID_PARAM,
       {{"english_speaker", "brisna"},
        {"language", "Mandarin"},
        {"mandarin_speaker", "mirel"},
        {"speed", "1.15"}}},
  };
  for (const ParamCase& c : cases) {
    Reobtain();
    StderrCapture quiet;
    EXPECT_EQ(c.code, SetParams(c.values)) << c.name;
    // The request goes out only when a text is fed, so this has to come before NextQuery. It also
    // reads the audio to its end, leaving the instance idle for its release.
    Synthesize("x");
    EXPECT_EQ(c.expected, VoiceEntries(NextQuery())) << c.name;
  }
}

TEST_F(OnlineTtsTest, SpeedLimitsAreInclusiveAndAnEmptySpeedIsSentEmpty) {
  Json::Value responses;
  responses.append(SpeechReply());
  Start(responses);
  StderrCapture quiet;
  for (const std::string speed : {"0.5", "2.0", "", "1"}) {
    EXPECT_EQ(0, SetParams({{TARVEL_RUX_SPEED, speed}})) << speed;
    Synthesize("x");
    Query query = NextQuery();
    // Guards the index below: with fewer than two entries, the unsigned subtraction would wrap
    // around.
    ASSERT_GE(query.size(), 2u);
    // Text comes last, so speed is the entry before it.
    EXPECT_EQ(std::make_pair(std::string("speed"), speed), query[query.size() - 2]);
  }
  // Just outside either limit, and not a number. No text is fed here, so no request is left in the
  // peer's queue.
  for (const std::string speed : {"0.49", "2.01", "fast"}) {
    EXPECT_EQ(TARVEL_RUX_ERR_INVALID_PARAM, SetParams({{TARVEL_RUX_SPEED, speed}})) << speed;
  }
}

TEST_F(OnlineTtsTest, FramesSplitAnywhereDecodeToTheReferencePcm) {
  Json::Value responses;
  // An encoded frame is 70 bytes, so these sizes fall on its border, one byte to either side, one
  // byte short of two frames, and after a single byte.
  for (int split : {1, 69, 70, 71, 139}) {
    Json::Value reply = SpeechReply({split});
    // The closing x keeps one text from being the beginning of another: "s1" also begins "s139",
    // but "s1x" does not.
    reply["match"] = "text=s" + std::to_string(split) + "x";
    responses.append(reply);
  }
  Start(responses);
  StderrCapture quiet;
  for (int split : {1, 69, 70, 71, 139}) {
    EXPECT_EQ(Padded(speech_pcm_, kBlock), Synthesize("s" + std::to_string(split) + "x"))
        << "split at " << split;
  }
}

TEST_F(OnlineTtsTest, RawPcmIsHandedOutAsSent) {
  std::string pcm(12345, '\0');
  // Neighbouring bytes differ (3, 10, 17 and so on), so lost, doubled or shifted bytes show. The
  // odd length of 12345 checks that no byte is dropped at the end; in blocks of 1000 it is padded
  // to 13000.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>(i * 7 + 3);
  testing::WriteFileText(temp_.File("raw.pcm"), pcm);
  Json::Value reply;
  reply["body_file"] = temp_.File("raw.pcm");
  reply["split"].append(333);
  Json::Value responses;
  responses.append(reply);
  Start(responses, /*use_speex=*/false);
  StderrCapture quiet;
  EXPECT_EQ(Padded(pcm, kBlock), Synthesize("raw"));
  Query query = NextQuery();
  // Keys are sent in order, and appkey comes ahead of audio_type.
  EXPECT_EQ(std::make_pair(std::string("audio_type"), std::string("pcm")), query[1]);
}

TEST_F(OnlineTtsTest, ReadsPadTheLastBlockThenReportMinusOne) {
  Json::Value responses;
  responses.append(SpeechReply({500}));
  Start(responses);
  StderrCapture quiet;
  ASSERT_EQ(0, Feed("pad"));
  // 100 bytes short of the whole audio, so two READs are needed. If the audio were 6400 bytes, the
  // block would be 6300, and the second READ would give 100 bytes of audio and 6200 zeros.
  const size_t block_size = speech_pcm_.size() - 100;
  std::string block(block_size, '\x55');
  ASSERT_EQ(static_cast<int>(block_size), Read(&block));
  EXPECT_EQ(speech_pcm_.substr(0, block_size), block);
  ASSERT_EQ(static_cast<int>(block_size), Read(&block));
  EXPECT_EQ(speech_pcm_.substr(block_size), block.substr(0, 100));
  EXPECT_EQ(std::string(block_size - 100, '\0'), block.substr(100));
  EXPECT_EQ(-1, Read(&block));
  // Reporting the end does not use it up: a further READ answers the same instead of waiting.
  EXPECT_EQ(-1, Read(&block));
}

TEST_F(OnlineTtsTest, ReadBeforeAnyTextAndBadBuffersAnswerAtOnce) {
  Json::Value responses;
  responses.append(SpeechReply());
  Start(responses);
  StderrCapture capture;
  std::string block(kBlock, '\0');
  // With nothing fed there is no audio to wait for, so READ reports the end with code 0 at once.
  EXPECT_EQ(-1, Read(&block));

  Parameter null_buffer(TARVEL_RUX_READ);
  // A null address with a usable size, and below a usable address with size zero: one bad value at
  // a time, so that both checks are reached and write their own records.
  null_buffer.SetParam(TARVEL_RUX_AUDIO_BUF, Buf(nullptr, 10));
  EXPECT_EQ(TARVEL_RUX_ERR_INVALID_PARAM, Code(service_->Invoke(null_buffer)));
  Parameter empty_buffer(TARVEL_RUX_READ);
  empty_buffer.SetParam(TARVEL_RUX_AUDIO_BUF, Buf(&block[0], 0));
  EXPECT_EQ(TARVEL_RUX_ERR_INVALID_PARAM, Code(service_->Invoke(empty_buffer)));
  EXPECT_EQ(TARVEL_RUX_ERR_INVALID_PARAM, Feed(""));
  const std::string log = capture.Stop();
  EXPECT_NE(std::string::npos, log.find("[rux.OnlineTts] TTS is stopped.")) << log;
  EXPECT_NE(std::string::npos, log.find("[rux.OnlineTts] Invalid audio buffer address.")) << log;
  EXPECT_NE(std::string::npos, log.find("[rux.OnlineTts] Invalid audio buffer size.")) << log;
  EXPECT_NE(std::string::npos, log.find("[rux.OnlineTts] Invalid tts synthesis text.")) << log;
  SeenRequest request;
  EXPECT_FALSE(peer_->NextRequest(&request, 200));  // the empty text started nothing
}

// A READ that waits for audio, on its own thread; its answer, the size and
// the error code, arrives through the future.
std::future<std::pair<int, int>> ReadOnThread(Service* service, std::string* block,
                                              testing::SyncCounter* entered) {
  // The launch policy is needed: a deferred call would not run until get, and nothing would be
  // blocked when the test stops it. The future's destructor waits for the READ, so callers declare
  // the block and the counter before the future, which keeps both alive long enough.
  return std::async(std::launch::async, [service, block, entered] {
    Parameter request(TARVEL_RUX_READ);
    request.SetParam(TARVEL_RUX_AUDIO_BUF, Buf(&(*block)[0], block->size()));
    // Counted just before the call, so it tells that the READ is about to begin, not that it
    // already waits. A STOP that gets in first must give the same answer.
    entered->Increment();
    const Parameter result = service->Invoke(request);
    return std::make_pair(result.GetParam(TARVEL_RUX_TTS_READ_SIZE).AsInt(),
                          result.GetParam(TARVEL_RUX_ERROR_CODE).AsInt());
  });
}

TEST_F(OnlineTtsTest, StopFromAnotherThreadReleasesABlockedRead) {
  // Two ways to be blocked: "held" has received no audio at all, while "partial" has some but less
  // than the READ asks for.
  Json::Value held = SpeechReply();
  held["match"] = "text=held";
  held["hold"] = true;
  Json::Value partial = SpeechReply();
  partial["match"] = "text=partial";
  partial["stall_after"] = 700;  // ten frames, then nothing more
  Json::Value responses;
  responses.append(held);
  responses.append(partial);
  Start(responses);
  StderrCapture quiet;
  const auto deadline = std::chrono::milliseconds(testing::kWaitDeadlineMs);

  for (const std::string text : {"held", "partial"}) {
    ASSERT_EQ(0, Feed(text));
    SeenRequest request;
    // The STOP then meets a transfer that has reached the server, not a text still waiting to be
    // fetched.
    ASSERT_TRUE(peer_->NextRequest(&request)) << text;
    std::string block(speech_pcm_.size(), '\x55');  // more than will come
    testing::SyncCounter entered;
    std::future<std::pair<int, int>> read = ReadOnThread(service_, &block, &entered);
    ASSERT_TRUE(entered.WaitAtLeast(1));
    EXPECT_EQ(0, Stop());
    // Checked before get, which has no time limit of its own.
    ASSERT_EQ(std::future_status::ready, read.wait_for(deadline)) << text;
    // A stop is no failure.
    EXPECT_EQ(std::make_pair(-1, 0), read.get()) << text;
  }
  peer_->Release();
}

TEST_F(OnlineTtsTest, ATextFedRightAfterStopGetsNothingOfTheStoppedOne) {
  // A long body in one piece: its frames are still being decoded when the
  // first of them has been read.
  Json::Value stopped = SpeechReply();
  stopped["match"] = "text=stopped";
  stopped["repeat"] = 20;
  Json::Value responses;
  responses.append(stopped);
  responses.append(SpeechReply());
  Start(responses);
  StderrCapture quiet;
  // The test depends on timing, so it runs several rounds to give leftovers of the stopped text
  // more chances to appear.
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(0, Feed("stopped"));
    // Exactly one decoded frame, so this READ can return as soon as the first is there, and the
    // STOP falls among the frames still to come.
    std::string frame(testing::kSpeexFrameSamples * 2, '\0');
    ASSERT_EQ(static_cast<int>(frame.size()), Read(&frame));
    EXPECT_EQ(0, Stop());
    const std::string next = Synthesize("next");
    EXPECT_TRUE(Padded(speech_pcm_, kBlock) == next)
        << "round " << round << ": " << next.size() << " bytes read";
  }
}

TEST_F(OnlineTtsTest, SetParamIsRefusedWhileSynthesizingAndAcceptedAfterwards) {
  Json::Value held = SpeechReply();
  held["hold"] = true;
  Json::Value responses;
  responses.append(held);
  Start(responses);
  StderrCapture quiet;
  ASSERT_EQ(0, Feed("held"));
  // Refused from the feed on, although the server has not sent any audio yet.
  EXPECT_EQ(TARVEL_RUX_ERR_BAD_STATE, SetParams({{TARVEL_RUX_SPEED, "1.0"}}));
  ASSERT_TRUE(peer_->Release());
  EXPECT_EQ(Padded(speech_pcm_, kBlock), ReadAll());
  // Reading to the -1 is enough to end the synthesis; no STOP is needed before the settings can
  // change again.
  EXPECT_EQ(0, SetParams({{TARVEL_RUX_SPEED, "1.0"}}));
  EXPECT_EQ(0, Stop());
  EXPECT_EQ(0, SetParams({{TARVEL_RUX_SPEED, "1.2"}}));
  EXPECT_EQ(0, Stop());  // a second stop changes nothing
}

TEST_F(OnlineTtsTest, TextsFedInALoopAreEachFetchedOnceInOrder) {
  const std::string body(640, 'a');
  Json::Value responses;
  responses.append(TextReply(200, body));
  Start(responses, /*use_speex=*/false);
  StderrCapture quiet;
  const int kRounds = 40;
  // One text at a time, each fed while the former transfer task may still
  // be finishing.
  for (int i = 0; i < kRounds; ++i) {
    // The body is 640 bytes, so the single block of 1000 ends in 360 zeros.
    ASSERT_EQ(body + std::string(kBlock - body.size(), '\0'), Synthesize("t" + std::to_string(i)))
        << i;
  }
  // A burst from another thread while this one reads.
  std::thread feeder([this] {
    // kRounds is a constant initialised with a literal, so the lambda can use it without capturing
    // it.
    for (int i = kRounds; i < 2 * kRounds; ++i) Feed("t" + std::to_string(i));
  });
  // As long as one body, so a READ gives exactly one text's audio and no padding comes in between.
  std::string block(body.size(), '\0');
  int blocks = 0;
  // Counts blocks and not ends: a -1 may only mean that the reader caught up with the feeder,
  // which is no failure here.
  while (blocks < kRounds) {
    const int size = Read(&block);
    if (size == -1) continue;  // between two transfer tasks
    EXPECT_EQ(body, block);
    ++blocks;
  }
  // Joined before the last READ, so that nothing more can be fed and its -1 is final.
  feeder.join();
  EXPECT_EQ(-1, Read(&block));
  // The first loop took no queries, so all 80 are still queued: t0 to t39, then t40 to t79. One
  // more after them would mean that a text was fetched twice.
  for (int i = 0; i < 2 * kRounds; ++i) {
    Query query = NextQuery();
    ASSERT_FALSE(query.empty());
    EXPECT_EQ(std::make_pair(std::string("text"), "t" + std::to_string(i)), query.back());
  }
  SeenRequest extra;
  EXPECT_FALSE(peer_->NextRequest(&extra, 200));
}

struct ErrorReplyCase {
  bool use_speex;
  int status;
};

TEST_F(OnlineTtsTest, ErrorRepliesDeliverNoAudio) {
  for (const ErrorReplyCase& c :
       std::vector<ErrorReplyCase>{{true, 404}, {true, 500}, {false, 404}, {false, 500}}) {
    const std::string name = (c.use_speex ? "speex " : "pcm ") + std::to_string(c.status);
    // An error page of several whole "frames", which would decode or pass
    // as PCM if it were taken for audio.
    Json::Value failing = TextReply(c.status, std::string(700, 'e'));
    // Limits the error to this text; "works" gets the speech reply that follows in the list.
    failing["match"] = "text=fails";
    Json::Value responses;
    responses.append(failing);
    responses.append(SpeechReply());
    Start(responses, c.use_speex);
    StderrCapture capture;
    ASSERT_EQ(0, Feed("fails"));
    int end_code = 0;
    EXPECT_EQ("", ReadToEnd(&end_code)) << name;
    EXPECT_EQ(TARVEL_RUX_ERR_SERVER_ERROR, end_code) << name;
    const std::string log = capture.Stop();
    EXPECT_NE(std::string::npos,
              log.find("Synthesis server answered with status " + std::to_string(c.status)))
        << name << log;
    EXPECT_NE(std::string::npos, log.find("Failed to download tts audio.")) << name << log;
    // The service goes on with the next text.
    const std::string next = Synthesize("works");
    // With Speex off, the same body is handed out undecoded, so the expected bytes are the encoded
    // frames themselves.
    EXPECT_EQ(c.use_speex ? Padded(speech_pcm_, kBlock) : Padded(speech_frames_, kBlock), next)
        << name;
  }
}

TEST_F(OnlineTtsTest, ABadFrameOrATornBodyDoesNotSpoilTheNextText) {
  const std::string good = speech_frames_;
  // Three good frames, 70 bytes of 0xFF, then the remaining good frames. Those last ones must not
  // be heard either: decoding stops for this text at the bad frame.
  const std::string corrupt =
      good.substr(0, 3 * 70) + std::string(70, '\xFF') + good.substr(3 * 70);
  // Five whole frames and 33 bytes of a sixth, 383 bytes in all.
  const std::string torn = good.substr(0, 5 * 70 + 33);
  testing::WriteFileText(temp_.File("corrupt.spx"), corrupt);
  testing::WriteFileText(temp_.File("torn.spx"), torn);
  Json::Value responses;
  for (const std::string name : {"corrupt", "torn"}) {
    Json::Value reply;
    reply["match"] = "text=" + name;
    reply["body_file"] = temp_.File(name + ".spx");
    reply["split"].append(150);
    responses.append(reply);
  }
  responses.append(SpeechReply({150}));
  Start(responses);
  StderrCapture capture;
  // Only the frames before the bad one are audio, and they end as a failure.
  ASSERT_EQ(0, Feed("corrupt"));
  int end_code = 0;
  // Three frames decode to 1920 bytes, padded to 2000.
  EXPECT_EQ(Padded(speech_pcm_.substr(0, 3 * 640), kBlock), ReadToEnd(&end_code));
  EXPECT_EQ(TARVEL_RUX_ERR_SERVER_ERROR, end_code);
  EXPECT_EQ(Padded(speech_pcm_, kBlock), Synthesize("good"));
  // The 33 odd bytes are dropped and the text still ends with code 0, unlike the corrupt one. Were
  // they kept, they would shift the frame borders of the next text.
  EXPECT_EQ(Padded(speech_pcm_.substr(0, 5 * 640), kBlock), Synthesize("torn"));
  EXPECT_EQ(Padded(speech_pcm_, kBlock), Synthesize("good"));
  const std::string log = capture.Stop();
  EXPECT_NE(std::string::npos, log.find("Decode speex data failed: \n")) << log;
}

TEST_F(OnlineTtsTest, ATornBodyDoesNotSpoilTheTextQueuedBehindIt) {
  const std::string torn = speech_frames_.substr(0, 5 * 70 + 33);
  testing::WriteFileText(temp_.File("torn.spx"), torn);
  Json::Value held;
  held["match"] = "text=torn";
  held["body_file"] = temp_.File("torn.spx");
  held["hold"] = true;
  Json::Value responses;
  responses.append(held);
  responses.append(SpeechReply({150}));
  Start(responses);
  StderrCapture quiet;
  ASSERT_EQ(0, Feed("torn"));
  SeenRequest request;
  // Waits until the first transfer is under way; the peer holds its reply, so the second text is
  // sure to be queued behind it.
  ASSERT_TRUE(peer_->NextRequest(&request));
  // Queued while the first transfer runs: both texts go in one transfer task.
  ASSERT_EQ(0, Feed("good"));
  ASSERT_TRUE(peer_->Release());
  // The two texts follow each other without a gap: 3200 bytes of the torn one, then the whole
  // speech. Padding comes only after the last.
  const std::string expected = Padded(speech_pcm_.substr(0, 5 * 640) + speech_pcm_, kBlock);
  const std::string read = ReadAll();
  EXPECT_TRUE(expected == read) << read.size() << " bytes read, " << expected.size() << " expected";
}

struct EndingCase {
  const char* name;
  Json::Value reply;
  bool refused;  // the server's port is closed
  bool use_speex;
  uint32_t timeout_ms;  // the transfer's time-out, 0 for the default
  std::string audio;    // what the READs hand out before the -1
  int code;             // the error code of the -1
  std::string record;   // in the log
};

// Every transfer ends with -1 once the audio that arrived has been read; the
// -1 tells a whole reply from a failure, and which failure it was.
TEST_F(OnlineTtsTest, ATransferEndsWithTheCodeOfHowItEndedAfterTheAudioThatArrived) {
  const std::string raw = speech_frames_;  // as PCM when Speex is off
  Json::Value cut = SpeechReply({150});
  // 733 bytes: ten whole frames and 33 bytes of the next. Decoded, that is 6400 bytes, padded to
  // 7000; as raw PCM all 733 bytes count, padded to 1000.
  cut["close_after"] = 10 * 70 + 33;  // the connection closes mid-chunk
  Json::Value stalled = SpeechReply({150});
  stalled["stall_after"] = 10 * 70 + 33;  // then nothing more comes
  const std::string ten_frames = Padded(speech_pcm_.substr(0, 10 * 640), kBlock);
  const std::vector<EndingCase> cases = {
      {"whole reply", SpeechReply({150}), false, true, 0, Padded(speech_pcm_, kBlock), 0,
       "Finished text("},
      {"refused port", SpeechReply(), true, true, 0, "", TARVEL_RUX_ERR_NETWORK_ERROR,
       "[rux.OnlineTts] Perform url error (7): "},
      {"close mid-chunk", cut, false, true, 0, ten_frames, TARVEL_RUX_ERR_NETWORK_ERROR,
       "[rux.OnlineTts] Perform url error (18): "},
      {"close mid-chunk, raw PCM", cut, false, false, 0,
       Padded(raw.substr(0, 10 * 70 + 33), kBlock), TARVEL_RUX_ERR_NETWORK_ERROR,
       "[rux.OnlineTts] Perform url error (18): "},
      {"status 500", TextReply(500, "busy"), false, true, 0, "", TARVEL_RUX_ERR_SERVER_ERROR,
       "[rux.OnlineTts] Synthesis server answered with status 500"},
      {"stall", stalled, false, true, 1500, ten_frames, TARVEL_RUX_ERR_NETWORK_ERROR,
       "[rux.OnlineTts] Perform url error (28): "},
  };
  for (const EndingCase& c : cases) {
    // Were a transfer's time-out lost, a READ would wait for ever.
    testing::HangWatchdog watchdog;
    // Set anew for each case and before the feed, so the short time-out of one case does not carry
    // over to another.
    SetTransferTimeoutMsForTesting(c.timeout_ms);
    Json::Value responses;
    responses.append(c.reply);
    Start(responses, c.use_speex, c.refused ? testing::ClosedLoopbackPort() : 0);
    StderrCapture capture;
    ASSERT_EQ(0, Feed("text")) << c.name;
    // A value that no case expects, so a code left unset cannot pass for success.
    int end_code = -2;
    const std::string audio = ReadToEnd(&end_code);
    EXPECT_TRUE(c.audio == audio) << c.name << ": " << audio.size() << " bytes read";
    EXPECT_EQ(c.code, end_code) << c.name;
    // The end stays as it is until the next text.
    std::string block(kBlock, '\0');
    EXPECT_EQ(-1, ReadWithCode(&block, &end_code)) << c.name;
    EXPECT_EQ(c.code, end_code) << c.name;
    const std::string log = capture.Stop();
    EXPECT_NE(std::string::npos, log.find(c.record)) << c.name << ": " << log;
    // A stop still ends the reading without a failure.
    EXPECT_EQ(0, Stop());
    // The STOP replaces the kept failure: the same READ that reported the case's code now reports
    // 0.
    EXPECT_EQ(-1, ReadWithCode(&block, &end_code)) << c.name;
    EXPECT_EQ(0, end_code) << c.name;
  }
}

TEST_F(OnlineTtsTest, AFailureStaysWithItsAudioWhenTheNextTextIsFedBeforeItIsRead) {
  Json::Value cut = SpeechReply();
  cut["match"] = "text=cut";
  // The cut falls on a frame border, so all ten frames decode and no odd bytes are left over.
  cut["close_after"] = 10 * 70;
  Json::Value responses;
  responses.append(cut);
  responses.append(SpeechReply());
  Start(responses);
  StderrCapture quiet;
  ASSERT_EQ(0, Feed("cut"));
  std::string frame(640, '\0');
  ASSERT_EQ(640, Read(&frame));
  // The cut synthesis has ended, with most of its audio unread.
  ASSERT_TRUE(testing::Eventually([this] { return SetParams({}) == 0; }));
  // The failed synthesis is over, but nine of its frames are unread, so this text's audio is added
  // behind them and the failure is kept.
  ASSERT_EQ(0, Feed("whole"));
  int end_code = 0;
  // The nine frames left, 5760 bytes, run straight into the second text; only the end is padded.
  const std::string expected = Padded(speech_pcm_.substr(640, 9 * 640) + speech_pcm_, kBlock);
  const std::string read = ReadToEnd(&end_code);
  EXPECT_TRUE(expected == read) << read.size() << " bytes read, " << expected.size() << " expected";
  // There is one -1 for both texts, and it carries the first one's failure although the second was
  // fetched whole.
  EXPECT_EQ(TARVEL_RUX_ERR_NETWORK_ERROR, end_code);

  // Once all of it has been read, the next text starts afresh.
  EXPECT_EQ(Padded(speech_pcm_, kBlock), Synthesize("whole"));
}

// Two failures in one synthesis: a body that stops decoding, then a
// connection lost; the READ that ends the audio reports the first.
TEST_F(OnlineTtsTest, TheFirstFailureOfASynthesisIsTheOneReported) {
  const std::string corrupt =
      speech_frames_.substr(0, 3 * 70) + std::string(70, '\xFF') + speech_frames_.substr(3 * 70);
  testing::WriteFileText(temp_.File("corrupt.spx"), corrupt);
  Json::Value held;
  held["match"] = "text=corrupt";
  held["body_file"] = temp_.File("corrupt.spx");
  held["hold"] = true;
  Json::Value cut = SpeechReply();
  cut["match"] = "text=cut";
  cut["close_after"] = 10 * 70 + 33;
  Json::Value responses;
  responses.append(held);
  responses.append(cut);
  Start(responses);
  StderrCapture quiet;
  ASSERT_EQ(0, Feed("corrupt"));
  SeenRequest request;
  ASSERT_TRUE(peer_->NextRequest(&request));
  ASSERT_EQ(0, Feed("cut"));  // queued behind it, in the same synthesis
  ASSERT_TRUE(peer_->Release());
  int end_code = 0;
  // Three frames before the bad one and ten before the cut: 13 frames, 8320 bytes, padded to 9000.
  const std::string expected =
      Padded(speech_pcm_.substr(0, 3 * 640) + speech_pcm_.substr(0, 10 * 640), kBlock);
  const std::string read = ReadToEnd(&end_code);
  EXPECT_TRUE(expected == read) << read.size() << " bytes read, " << expected.size() << " expected";
  // The two failures have different codes, so this shows which was kept: the lost connection alone
  // would give the network error.
  EXPECT_EQ(TARVEL_RUX_ERR_SERVER_ERROR, end_code);
}

// The stopped text's fetch fails only once the new text has been fed: its
// failure belongs to the stopped synthesis, and the new text is fetched and
// read whole.
TEST_F(OnlineTtsTest, AStoppedFetchThatFailsLateLeavesTheNewTextWhole) {
  Json::Value cut = SpeechReply();
  cut["match"] = "text=old";
  cut["close_after"] = 10 * 70 + 33;
  Json::Value responses;
  responses.append(cut);
  responses.append(SpeechReply());
  Start(responses);
  StderrCapture quiet;
  struct Hold {
    // Only the first fetch to end is held; the exchange lets later ones pass, so the new text's
    // fetch is not stopped by the same gate.
    std::atomic<bool> first{true};
    testing::SyncCounter reached;
    testing::Gate go_on;
  };
  // Shared with the hook, which stays installed until the fixture's destructor and may thus
  // outlast this test's local variables.
  auto hold = std::make_shared<Hold>();
  SetFetchEndHookForTesting([hold] {
    if (!hold->first.exchange(false)) return;
    hold->reached.Increment();
    // The wait has a limit, so a test that fails before opening the gate does not hold the fetch
    // for good.
    hold->go_on.Wait(testing::kReturnDeadlineMs);
  });
  ASSERT_EQ(0, Feed("old"));
  ASSERT_TRUE(hold->reached.WaitAtLeast(1));  // the old fetch has failed
  // Stop and the new feed both come while the failed fetch is held, so its failure is taken up
  // only after the new synthesis has begun.
  EXPECT_EQ(0, Stop());
  ASSERT_EQ(0, Feed("new"));
  hold->go_on.Open();
  int end_code = -2;
  const std::string read = ReadToEnd(&end_code);
  EXPECT_TRUE(Padded(speech_pcm_, kBlock) == read) << read.size() << " bytes read";
  EXPECT_EQ(0, end_code);
  // Taken only to reach the second request; the old text was sent before it was stopped.
  Query old_query = NextQuery();
  Query new_query = NextQuery();
  ASSERT_FALSE(new_query.empty());
  EXPECT_EQ(std::make_pair(std::string("text"), std::string("new")), new_query.back());
}

// A 200 reply that carries no audio for a text is a server fault.
TEST_F(OnlineTtsTest, AReplyWithoutAudioEndsWithAServerError) {
  struct Case {
    const char* name;
    bool use_speex;
    std::string body;
  };
  const Case cases[] = {
      {"empty body, Speex", true, ""},
      {"empty body, raw PCM", false, ""},
      {"less than a frame", true, std::string(30, 'x')},
  };
  for (const Case& c : cases) {
    Json::Value empty = TextReply(200, c.body);
    empty["match"] = "text=empty";
    Json::Value responses;
    responses.append(empty);
    responses.append(TextReply(200, std::string(640, 'a')));
    Start(responses, c.use_speex);
    StderrCapture capture;
    ASSERT_EQ(0, Feed("empty")) << c.name;
    int end_code = 0;
    EXPECT_EQ("", ReadToEnd(&end_code)) << c.name;
    EXPECT_EQ(TARVEL_RUX_ERR_SERVER_ERROR, end_code) << c.name;
    const std::string log = capture.Stop();
    EXPECT_NE(std::string::npos, log.find("Synthesis server sent no audio for the text"))
        << c.name << log;
    EXPECT_NE(std::string::npos, log.find("Failed to download tts audio.")) << c.name << log;
  }
}

// One READ at a time in the whole process: B's READ waits while A's waits
// for a transfer that sends nothing, and a STOP of B ends B's READ at once.
TEST_F(OnlineTtsTest, AStopEndsAReadThatWaitsForAnotherServicesRead) {
  testing::HangWatchdog watchdog;
  // Long enough that A's held transfer does not time out during the test, so only the STOP can end
  // A's READ.
  SetTransferTimeoutMsForTesting(60000);
  Json::Value stalled = SpeechReply();
  stalled["match"] = "text=a";
  stalled["hold"] = true;
  Json::Value responses;
  responses.append(stalled);
  responses.append(SpeechReply());
  Start(responses);
  StderrCapture quiet;
  Service* other = rux_->GetService(TARVEL_RUX_ONLINE_TTS);
  ASSERT_NE(nullptr, other);
  ASSERT_NE(service_, other);
  ASSERT_EQ(0, Feed("a"));
  SeenRequest request;
  ASSERT_TRUE(peer_->NextRequest(&request));
  std::string a_block(kBlock, '\0');
  testing::SyncCounter a_entered;
  std::future<std::pair<int, int>> a_read = ReadOnThread(service_, &a_block, &a_entered);
  ASSERT_TRUE(a_entered.WaitAtLeast(1));

  Parameter feed_b(TARVEL_RUX_FEED_TEXT);
  feed_b.SetParam(TARVEL_RUX_TEXT, std::string("b"));
  ASSERT_EQ(0, Code(other->Invoke(feed_b)));
  testing::ServedReply served;
  // With B's reply fully served, B's READ has no audio to wait for, only its turn.
  ASSERT_TRUE(peer_->NextServed(&served));  // B's audio is all there
  std::string b_block(kBlock, '\0');
  testing::SyncCounter b_entered;
  std::future<std::pair<int, int>> b_read = ReadOnThread(other, &b_block, &b_entered);
  ASSERT_TRUE(b_entered.WaitAtLeast(1));
  EXPECT_EQ(0, Code(other->Invoke(Parameter(TARVEL_RUX_STOP))));
  // Kept in a variable and checked without leaving the test: an early return would wait in the
  // futures' destructors with A's READ not yet stopped.
  const bool b_ended = b_read.wait_for(std::chrono::milliseconds(testing::kReturnDeadlineMs)) ==
                       std::future_status::ready;
  EXPECT_TRUE(b_ended) << "B's READ still waits for A's";
  // A must still be waiting; otherwise B might have ended just because A had given up its turn.
  EXPECT_EQ(std::future_status::timeout, a_read.wait_for(std::chrono::milliseconds(0)));

  EXPECT_EQ(0, Stop());
  EXPECT_EQ(std::make_pair(-1, 0), a_read.get());
  // Ends now at the latest, once A's READ has given up its turn.
  EXPECT_EQ(std::make_pair(-1, 0), b_read.get());
  peer_->Release();
  EXPECT_TRUE(rux_->ReleaseService(other));
}

TEST(OnlineTtsRulesTest, VoicesLanguagesAndSpeeds) {
  EXPECT_TRUE(OnlineTts::IsValidSpeaker("yelva_lpcnet", "Mandarin"));
  // An empty speaker names no voice, so it is accepted for whatever language, even one that is
  // itself refused.
  EXPECT_TRUE(OnlineTts::IsValidSpeaker("", "Klingon"));
  EXPECT_FALSE(OnlineTts::IsValidSpeaker("mirel", "English"));
  // This is the voice the service itself sends for Cantonese, yet a host may not choose it.
  EXPECT_FALSE(OnlineTts::IsValidSpeaker("vantre", "Cantonese"));
  EXPECT_TRUE(OnlineTts::IsValidLanguage("unknown"));
  // Language names are compared with their case.
  EXPECT_FALSE(OnlineTts::IsValidLanguage("mandarin"));
  EXPECT_TRUE(OnlineTts::IsValidSpeed("2"));
  // Text that parses as a number but is none: comparisons with NaN are false, so a check that only
  // refuses values below or above the limits would let it through.
  EXPECT_FALSE(OnlineTts::IsValidSpeed("nan"));
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
