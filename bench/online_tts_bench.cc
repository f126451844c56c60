// Online synthesis against the loopback HTTP peer: the time from FEED_TEXT
// to the first READ that returns audio, beside libcurl's own time to the
// first body byte of the same reply from the same peer; the rate at which a
// long Speex reply is decoded, beside decoding the frames directly; and a
// long reply read out in 640-byte READs, as a host playing it does, beside
// libcurl fetching the same reply and decoding its frames as they arrive.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired_comparison.h"
#include "bench/percentile.h"
#include "common/tarvel/base/logging.h"
#include "common/tarvel/util/speex_codec.h"
#include "quenlo6/rux_keys.h"
#include "quenlo6/speech_rux.h"
#include "sdk/rux/framework/debug_config.h"
#include "sdk/rux/framework/info_set.h"
#include "sdk/rux/framework/speech_rux_impl.h"
#include "tests/support/chunked_http_peer.h"
#include "tests/support/speex_frames.h"
#include "tests/support/synthetic_speech.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace rux {
namespace {

using Clock = std::chrono::steady_clock;
using bench::Percentile;

const char kHost[] = "tts.bench";
constexpr int kRoundTrips = 200;
constexpr size_t kFirstBlock = 640;  // one decoded frame
constexpr size_t kHostBlock = 640;   // 20 ms of audio, a host's READ

double MicrosSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The peer serving one Speex body, an SDK object whose synthesis server it
// is, and that object's synthesis service.
class SynthesisRig {
 public:
  // Encodes `seconds` of synthetic speech to a file, lets the peer serve it in pieces of
  // chunk_bytes, then points a new SDK object at that peer. On any failure the constructor returns
  // early with service_ null, which is what ok() tests.
  SynthesisRig(double seconds, int chunk_bytes) {
    min_log_level = 2;  // the per-chunk INFO records are not what is measured
    // This and the log level are globals of the process, not of the rig. They are set before the
    // SDK object is made, and the destructor does not restore them.
    flag_debug_config_dir = temp_.File("debug");
    std::filesystem::create_directories(flag_debug_config_dir);
    frames_ = testing::EncodeSpeexFrames(testing::SyntheticSpeech(16000, seconds));
    testing::WriteFileText(temp_.File("speech.spx"), frames_);
    Json::Value reply;
    reply["body_file"] = temp_.File("speech.spx");
    reply["split"].append(chunk_bytes);
    Json::Value responses;
    responses.append(reply);
    peer_.reset(new testing::ChunkedHttpPeer(responses));
    if (!peer_->ok()) return;

    rux_ = static_cast<SpeechRuxImpl*>(SpeechRux::MakeInstance());
    Parameter init(TARVEL_RUX_INIT);
    init.SetParam(TARVEL_RUX_BASE_DIR, QUENLO6_SOURCE_DIR "/resources");
    init.SetParam(TARVEL_RUX_BASE_DIR_RW, temp_.File("rw"));
    init.SetParam(TARVEL_RUX_LOG_LEVEL, 2);
    if (!rux_->Init(init)) return;
    // Both settings are in place before the service is requested below.
    InfoSet* settings = rux_->GetInfoSet();
    settings->Set(TARVEL_RUX_ONLINE_TTS_HOST, Value(TARVEL_RUX_ONLINE_TTS_HOST, kHost));
    settings->Set(TARVEL_RUX_HOST_IP_MAP,
                  Value(TARVEL_RUX_HOST_IP_MAP,
                        std::string(kHost) + ":127.0.0.1:" + std::to_string(peer_->port())));
    service_ = rux_->GetService(TARVEL_RUX_ONLINE_TTS);
  }
  // Destroys the SDK object first; the peer and the directory are members and go only after this
  // body.
  ~SynthesisRig() {
    if (rux_ != nullptr) SpeechRux::DestroyInstance(rux_);
  }

  bool ok() const { return service_ != nullptr; }
  // Meaningful only when ok() is false, as it does not report success. The peer's own message
  // takes precedence, since without a peer the SDK object is never made.
  std::string error() const { return peer_->ok() ? "no synthesis service" : peer_->error(); }
  const std::string& frames() const { return frames_; }
  std::string Url() const { return peer_->Url("/api/streaming?&text=bench"); }

  void Feed() {
    Parameter request(TARVEL_RUX_FEED_TEXT);
    request.SetParam(TARVEL_RUX_TEXT, "bench");
    service_->Invoke(request);
  }
  // Offers the whole string as the buffer, so its size sets the most one call may return. A
  // positive result is taken as audio, and -1 marks the end of the reply.
  int Read(std::string* block) {
    Parameter request(TARVEL_RUX_READ);
    request.SetParam(TARVEL_RUX_AUDIO_BUF, Buf(&(*block)[0], block->size()));
    return service_->Invoke(request).GetParam(TARVEL_RUX_TTS_READ_SIZE).AsInt();
  }
  // Each read overwrites the last, since only the time matters. Anything other than -1, including
  // 0, leads to another read.
  void ReadToEnd(std::string* block) {
    while (Read(block) != -1) {
    }
  }

 private:
  testing::TempDir temp_;
  std::string frames_;
  std::unique_ptr<testing::ChunkedHttpPeer> peer_;
  SpeechRuxImpl* rux_ = nullptr;
  Service* service_ = nullptr;
};

// A negative `micros` means that no body byte has arrived yet.
struct FirstByte {
  Clock::time_point start;
  double micros = -1;
};

// Only the first call records a time. The full size must be returned, because libcurl treats any
// other count as a write error and aborts the transfer.
size_t NoteFirstByte(char*, size_t size, size_t count, void* user_data) {
  auto* first = static_cast<FirstByte*>(user_data);
  if (first->micros < 0) first->micros = MicrosSince(first->start);
  return size * count;
}

// One GET with a fresh handle, as the service makes a fresh connection per
// transfer task; the body goes to `write`. `start`, when given, is set as
// the request goes out.
void CurlGet(const std::string& url, curl_write_callback write, void* user_data,
             Clock::time_point* start = nullptr) {
  CURL* handle = curl_easy_init();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, user_data);
  if (start != nullptr) *start = Clock::now();
  curl_easy_perform(handle);
  curl_easy_cleanup(handle);
}

double CurlFirstBodyByteMicros(const std::string& url) {
  FirstByte first;
  CurlGet(url, &NoteFirstByte, &first, &first.start);
  return first.micros;
}

// Takes 200 pairs and swaps the order on every round, so that neither side always runs on the
// connection activity the other left behind. The "ratio" counter is the quotient of the two
// medians, not a median of quotients.
void BM_OnlineTtsFirstAudioOverCurlFirstByte(benchmark::State& state) {
  SynthesisRig rig(2.0, 700);
  if (!rig.ok()) {
    state.SkipWithError(rig.error().c_str());
    return;
  }
  std::string first_block(kFirstBlock, '\0');
  std::string rest(64000, '\0');
  std::vector<double> service_times, curl_times;
  for (auto _ : state) {
    for (int i = 0; i < kRoundTrips; ++i) {
      const bool service_first = i % 2 == 0;
      if (!service_first) curl_times.push_back(CurlFirstBodyByteMicros(rig.Url()));
      const Clock::time_point start = Clock::now();
      rig.Feed();
      if (rig.Read(&first_block) <= 0) {
        state.SkipWithError("no audio");
        return;
      }
      service_times.push_back(MicrosSince(start));
      // The rest of the reply is drained outside the timed span, so that no transfer is still
      // running during the curl request or the next Feed.
      rig.ReadToEnd(&rest);
      if (service_first) curl_times.push_back(CurlFirstBodyByteMicros(rig.Url()));
    }
  }
  const double curl_p50 = Percentile(curl_times, 0.5);
  state.counters["tts_p50_us"] = Percentile(service_times, 0.5);
  state.counters["tts_p99_us"] = Percentile(service_times, 0.99);
  state.counters["curl_p50_us"] = curl_p50;
  state.counters["curl_p99_us"] = Percentile(curl_times, 0.99);
  state.counters["ratio"] = curl_p50 > 0 ? Percentile(service_times, 0.5) / curl_p50 : 0;
}

// One iteration already holds all the round trips; with the default ten repetitions, the final
// figure is the median of ten such ratios.
BENCHMARK(BM_OnlineTtsFirstAudioOverCurlFirstByte)->Iterations(1)->Unit(benchmark::kMillisecond);

// Compares the service's whole path, from request to the last block, with decoding the same frames
// in one direct call. The 64000-byte block holds 2 s of audio, which keeps the number of Read
// calls low.
void BM_OnlineTtsDecodeOverDirectDecode(benchmark::State& state) {
  const double seconds = 30.0;
  SynthesisRig rig(seconds, 7000);
  if (!rig.ok()) {
    state.SkipWithError(rig.error().c_str());
    return;
  }
  std::string block(64000, '\0');
  double service_us_total = 0;
  int passes = 0;
  tarvel::bench::RunPaired(
      state,
      [&] {
        const Clock::time_point start = Clock::now();
        rig.Feed();
        rig.ReadToEnd(&block);
        service_us_total += MicrosSince(start);
        ++passes;
      },
      [&] { benchmark::DoNotOptimize(testing::DecodeSpeexFrames(rig.frames())); });
  // Mean seconds per service pass, whereas the ratio uses medians. If a pass took 0.05 s, 30 s of
  // speech would give a realtime_x of 600.
  const double service_s = service_us_total / passes / 1e6;
  state.counters["realtime_x"] = seconds / service_s;
  state.counters["frames_per_s"] =
      static_cast<double>(rig.frames().size() / testing::kSpeexFrameBytes) / service_s;
}

BENCHMARK(BM_OnlineTtsDecodeOverDirectDecode)->Iterations(5)->Unit(benchmark::kMillisecond);

// libcurl's side of the read-out: the body decoded frame by frame as it
// arrives, a partial frame kept for the next chunk.
struct DirectDecode {
  SpeexCodec decoder{SpeexCodec::kWideband, 8, true};
  std::string pending;
  std::string pcm;
};

size_t DecodeAsItArrives(char* data, size_t size, size_t count, void* user_data) {
  auto* direct = static_cast<DirectDecode*>(user_data);
  direct->pending.append(data, size * count);
  int16_t samples[testing::kSpeexFrameSamples];
  size_t at = 0;
  for (; at + testing::kSpeexFrameBytes <= direct->pending.size();
       at += testing::kSpeexFrameBytes) {
    direct->decoder.Decode(direct->pending.data() + at, testing::kSpeexFrameBytes, samples);
    direct->pcm.append(reinterpret_cast<const char*>(samples), sizeof(samples));
  }
  direct->pending.erase(0, at);
  return size * count;
}

size_t CurlFetchAndDecode(const std::string& url) {
  DirectDecode direct;
  CurlGet(url, &DecodeAsItArrives, &direct);
  return direct.pcm.size();
}

void BM_OnlineTtsReadOut640OverCurlAndDecode(benchmark::State& state) {
  SynthesisRig rig(30.0, 7000);
  if (!rig.ok()) {
    state.SkipWithError(rig.error().c_str());
    return;
  }
  std::string block(kHostBlock, '\0');
  tarvel::bench::RunPaired(
      state,
      [&] {
        rig.Feed();
        rig.ReadToEnd(&block);
      },
      [&] { benchmark::DoNotOptimize(CurlFetchAndDecode(rig.Url())); });
}

BENCHMARK(BM_OnlineTtsReadOut640OverCurlAndDecode)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rux
}  // namespace tarvel
