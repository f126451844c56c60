// The dialogue-recognition service through the whole SDK path against the
// scripted python3-websockets recognition peer on loopback: how long a fed
// frame takes to reach the server and a server message to reach the host's
// callback, also while the host feeds as fast as it can, the CPU of a second
// of audio against libspeex encoding alone, and 200 sessions at real-time
// pace on one SDK object.
#include <benchmark/benchmark.h>
#include <speex/speex.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_tcp.h"
#include "bench/online_onebox_figures.h"
#include "bench/paired_comparison.h"
#include "bench/percentile.h"
#include "common/tarvel/base/mutex.h"
#include "quenlo6/rux_keys.h"
#include "quenlo6/speech_rux.h"
#include "sdk/rux/framework/speech_rux_impl.h"
#include "tests/support/python_peer.h"
#include "tests/support/sync_points.h"
#include "tests/support/synthetic_speech.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
using rux::Parameter;
using rux::Service;

// One frame is 20 ms of 16 kHz mono 16-bit audio: 320 samples of 2 bytes. The 0.02 s per frame,
// the 50 frames per second and the 20 ms pacing further down all rest on this size.
constexpr size_t kFrameBytes = 640;
// This name is resolved by the host-to-IP map that Host gives the SDK, so the server setting and
// the map entry must use the same string.
constexpr char kPeerHost[] = "recognizer.bench.test";

// `measured` stays false until a run gets through to its end, which lets the printer tell a
// skipped or filtered-out benchmark from one with a very small delay.
struct LatencyFigures {
  bool measured = false;
  double feed_p50_us = 0, feed_p99_us = 0, callback_p50_us = 0, callback_p99_us = 0;
};
struct LoadFigures {
  bool measured = false;
  int sessions = 0;
  double cpu_cores = 0;
  int threads = 0;
  double rss_mib = 0;
  double seconds = 0;
  double speex_cores = 0;  // libspeex alone on the same audio at the same pace
};
// There is no `measured` flag here: a ratio of 0 stands for "not measured", and the printer tests
// for ratio > 0.
struct CpuFigures {
  double ratio = 0;        // the SDK over libspeex encoding alone
  double floor_ratio = 0;  // libspeex plus a plain loopback send per frame, over libspeex
};
struct FlatOutFigures {
  bool measured = false;
  double callback_p50_us = 0, callback_p99_us = 0;
  double frames_per_second = 0;  // fed by the host meanwhile
};
// The benchmarks fill these four and PrintOnlineOneboxFigures reads them after the runs. A
// benchmark assigns its struct as a whole, so a second run would replace the figures of the first,
// not add to them.
LatencyFigures latency;
FlatOutFigures flat_out;
CpuFigures cpu;
LoadFigures load;

// Times taken here are subtracted from or compared with stamps written by the peer process, so
// both sides have to read the same machine-wide monotonic clock, in nanoseconds.
int64_t MonotonicNs(Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// This clock adds up the CPU of all threads of this process, the SDK's own threads included, while
// the peer's CPU stays out because it is another process.
double ProcessCpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The kernel gives VmRSS in kB, so dividing by 1024 yields MiB: "VmRSS:   51200 kB" becomes 50.
// std::stod skips the leading blanks and stops at the unit. Without such a line the result is 0.
double RssMib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

// Copies the samples as raw bytes in the machine's byte order; one second at 16 kHz gives 32000
// bytes, or 50 frames.
std::string Pcm(const std::vector<int16_t>& samples) {
  return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

// Builds the request for one piece of audio. Buf is set from a non-const address, hence the cast;
// the bytes belong to the caller, who keeps the whole PCM string alive while feeding.
Parameter Audio(const std::string& intent, const char* bytes, size_t size) {
  Parameter request(intent);
  rux::Buf buf;
  buf.SetAddr(const_cast<char*>(bytes));
  buf.SetSize(size);
  request.SetParam(rux::TARVEL_RUX_AUDIO_BUF, buf);
  return request;
}

// Collects the delay of every stamped partial result as it reaches the host.
class HostCallback : public rux::CallBackBase {
 public:
  void CallBack(const Parameter& record) override {
    const std::string kind = record.GetParam(rux::TARVEL_RUX_CB_TYPE).AsString();
    if (kind == rux::TARVEL_RUX_CB_PARTIAL_TRANSCRIPT) {
      // The clock is read before the mutex is taken, so that waiting for a thread that holds the
      // lock, such as one in PartialCount, does not count as delivery delay.
      const int64_t now = MonotonicNs(Clock::now());
      // The info text has to be a decimal number, since std::stoll throws on anything else. That
      // is why even the partial result of the CPU benchmark, whose delay nobody reads, carries "0"
      // as its content.
      const int64_t stamp = std::stoll(record.GetParam(rux::TARVEL_RUX_CB_INFO).AsString());
      MutexLock lock(&mutex_);
      delays_us_.push_back(static_cast<double>(now - stamp) / 1000);
      changed_.Broadcast();
    } else {
      // Every record that is not a partial transcript counts as an end, whether it reports success
      // or an error, so a waiter is also released when a session fails.
      MutexLock lock(&mutex_);
      ++ends_;
      changed_.Broadcast();
    }
  }
  // Waits for `count` session ends (result or error); false after 60 s.
  bool WaitForEnds(int count) {
    // `ends_` is never reset and is shared by all sessions using this callback, so `count` is a
    // running total: 200 sessions on one callback are awaited with 200.
    return testing::WaitWithDeadline(&mutex_, &changed_,
                                     [&]() NO_THREAD_SAFETY_ANALYSIS { return ends_ >= count; });
  }
  // Waits for `count` partial results in all; false after 60 s.
  bool WaitForPartials(size_t count) {
    return testing::WaitWithDeadline(
        &mutex_, &changed_, [&]() NO_THREAD_SAFETY_ANALYSIS { return delays_us_.size() >= count; });
  }
  size_t PartialCount() {
    MutexLock lock(&mutex_);
    return delays_us_.size();
  }
  // Returns a copy made under the lock, so the caller can compute percentiles while further
  // callbacks still append.
  std::vector<double> Delays() {
    MutexLock lock(&mutex_);
    return delays_us_;
  }

 private:
  Mutex mutex_;
  Condition changed_;
  std::vector<double> delays_us_ GUARDED_BY(mutex_);
  int ends_ GUARDED_BY(mutex_) = 0;
};

// An SDK object whose dialogue server is the recognition peer.
class Host {
 public:
  // Sets things up in steps that depend on each other: the peer must be running before its port
  // can go into the IP map, and Init must succeed before settings and services are used. An early
  // return leaves ok_ false, and the destructor releases whatever was obtained by then.
  explicit Host(const std::vector<std::string>& peer_args)
      : peer_(testing::PeerScript("recognition_peer.py"), peer_args),
        rux_(static_cast<rux::SpeechRuxImpl*>(rux::SpeechRux::MakeInstance())) {
    Parameter init(rux::TARVEL_RUX_INIT);
    init.SetParam(rux::TARVEL_RUX_BASE_DIR, std::string(QUENLO6_SOURCE_DIR "/resources"));
    init.SetParam(rux::TARVEL_RUX_BASE_DIR_RW, temp_.File("rw"));
    init.SetParam(rux::TARVEL_RUX_LOG_FILE, temp_.File("sdk.log"));
    init.SetParam(rux::TARVEL_RUX_LOG_LEVEL, 1);
    if (!peer_.ok() || !rux_->Init(init)) return;
    Parameter host(rux::TARVEL_RUX_SET_PARAM);
    host.SetParam(rux::TARVEL_RUX_SERVER_URL, std::string(kPeerHost));
    network_ = rux_->GetService(rux::TARVEL_RUX_NETWORK_MANAGER);
    if (!rux_->SetParam(host) || network_ == nullptr) return;
    Parameter map(rux::TARVEL_RUX_SET_GET_HOST_IP_MAP);
    map.SetParam(rux::TARVEL_RUX_HOST_IP_MAP,
                 std::string(kPeerHost) + ":127.0.0.1:" + std::to_string(peer_.port()));
    network_->Invoke(map);
    ok_ = true;
  }
  ~Host() {
    // Services come from the instance, so the sessions and the network manager are released before
    // the instance itself is destroyed.
    for (Service* service : services_) rux_->ReleaseService(service);
    if (network_ != nullptr) rux_->ReleaseService(network_);
    rux::SpeechRux::DestroyInstance(rux_);
  }

  bool ok() const { return ok_; }
  testing::PythonPeer& peer() { return peer_; }
  // The Host keeps ownership of the session and releases it in its destructor; callers must not
  // release it. Null means that the SDK gave no service.
  Service* NewSession(rux::CallBackBase* callback) {
    Service* service = rux_->GetService(rux::TARVEL_RUX_ONLINE_ONEBOX);
    if (service == nullptr) return nullptr;
    services_.push_back(service);
    Parameter set(rux::TARVEL_RUX_SET_PARAM);
    set.SetParam(rux::TARVEL_RUX_CALLBACK, callback);
    service->Invoke(set);
    return service;
  }

 private:
  // The member order matters: members are destroyed in reverse, after the destructor body has
  // destroyed the SDK instance. The peer therefore goes next, and the directory holding the SDK's
  // log and writable files goes last.
  testing::TempDir temp_;
  testing::PythonPeer peer_;
  rux::SpeechRuxImpl* rux_;
  Service* network_ = nullptr;
  std::vector<Service*> services_;
  bool ok_ = false;
};

// Returns the error code of the START request; the callers take 0 as started and anything else as
// failure.
int Start(Service* service) {
  return service->Invoke(Parameter(rux::TARVEL_RUX_START))
      .GetParam(rux::TARVEL_RUX_ERROR_CODE)
      .AsInt();
}

// Measures both directions at once in a single session. The peer sends 1000 stamped partials, one
// every 2 ms, while this thread feeds 1000 frames at the same spacing, so both streams last about
// 2 s, ten times faster than real-time audio.
void BM_OnlineOneboxLatency(benchmark::State& state) {
  constexpr int kFrames = 1000;
  Host host({R"({"on_start": [{"stamped_partials": 1000, "every_ms": 2}],
                 "on_end": [{"result": {"status": "success"}}]})",
             "--frame-times", "--no-decode"});
  HostCallback callback;
  Service* service = host.ok() ? host.NewSession(&callback) : nullptr;
  if (service == nullptr || Start(service) != 0) {
    state.SkipWithError("no session with the recognition peer");
    return;
  }
  // 1000 frames of 0.02 s are 20 s of audio, that is 640000 bytes, exactly enough for the index i
  // * kFrameBytes up to i = 999.
  const std::string pcm = Pcm(testing::SyntheticSpeech(16000, kFrames * 0.02));
  std::vector<int64_t> fed_ns(kFrames);
  for (auto _ : state) {
    Clock::time_point next = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      // The deadline advances by a fixed step and not from the current time, so a late wake-up
      // does not push back all the frames after it.
      next += std::chrono::milliseconds(2);
      std::this_thread::sleep_until(next);
      // Stamped just before Invoke, so the feed delay includes the SDK's work inside the call as
      // well as the way to the server.
      fed_ns[i] = MonotonicNs(Clock::now());
      service->Invoke(Audio(rux::TARVEL_RUX_FEED_SPEECH, &pcm[i * kFrameBytes], kFrameBytes));
    }
  }
  service->Invoke(Parameter(rux::TARVEL_RUX_STOP));
  std::string line;
  // Waiting for the CLOSED line before reading Lines() gives the peer time to report its frames;
  // reading right after STOP could miss the last ones.
  if (!callback.WaitForEnds(1) || !host.peer().WaitForLine("CLOSED ", &line, 60000)) {
    state.SkipWithError("the session did not end");
    return;
  }
  std::vector<double> feed_us;
  for (const std::string& frame : host.peer().Lines()) {
    if (frame.rfind("FRAME ", 0) != 0) continue;
    std::istringstream fields(frame.substr(6));
    int index;
    int64_t at;
    fields >> index >> at;
    // The peer numbers frames from 1, so frame 1 is paired with fed_ns[0]. Numbers outside 1 to
    // 1000 have no feeding time and are left out. An arrival 1500000 ns after feeding gives 1500
    // us.
    if (index >= 1 && index <= kFrames) feed_us.push_back((at - fed_ns[index - 1]) / 1000.0);
  }
  const std::vector<double> callback_us = callback.Delays();
  latency = {true, Percentile(feed_us, 0.5), Percentile(feed_us, 0.99),
             Percentile(callback_us, 0.5), Percentile(callback_us, 0.99)};
  state.counters["feed_p50_us"] = latency.feed_p50_us;
  state.counters["feed_p99_us"] = latency.feed_p99_us;
  state.counters["callback_p50_us"] = latency.callback_p50_us;
  state.counters["callback_p99_us"] = latency.callback_p99_us;
}
// One iteration only, since a second would overwrite fed_ns from index 0 while the session's frame
// numbers ran on. The explicit Repetitions(1) takes precedence over the ten repetitions that main
// asks for by default.
BENCHMARK(BM_OnlineOneboxLatency)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A host that feeds a file as fast as it is read, one frame per FEED_SPEECH,
// while the server sends a stamped partial result every 2 ms: how long each
// takes to reach the host's callback.
void BM_OnlineOneboxCallbackLatencyWhileFeedingFlatOut(benchmark::State& state) {
  constexpr size_t kPartials = 500;
  // 500 partials at 2 ms take about 1 s; this limit only ends the feeding when they fail to come.
  constexpr int kLimitSeconds = 30;
  Host host({R"({"on_start": [{"stamped_partials": 500, "every_ms": 2}],
                 "on_end": [{"result": {"status": "success"}}]})",
             "--no-decode"});
  HostCallback callback;
  Service* service = host.ok() ? host.NewSession(&callback) : nullptr;
  if (service == nullptr || Start(service) != 0) {
    state.SkipWithError("no session with the recognition peer");
    return;
  }
  const std::string pcm = Pcm(testing::SyntheticSpeech(16000, 10));
  size_t frames = 0;
  double seconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point limit = start + std::chrono::seconds(kLimitSeconds);
    // The loop ends on the number of partials received, not on the audio, so `frames` depends on
    // how fast Invoke returns. It is counted outside the loop's scope because the rate is worked
    // out from it later.
    for (size_t at = 0; callback.PartialCount() < kPartials && Clock::now() < limit; ++frames) {
      service->Invoke(Audio(rux::TARVEL_RUX_FEED_SPEECH, &pcm[at], kFrameBytes));
      // Starts the audio over when no whole frame follows. With 320000 bytes, offset 318720 still
      // moves on to 319360, the last frame; from there 319360 + 1280 exceeds the size and the
      // offset returns to 0.
      at = at + 2 * kFrameBytes <= pcm.size() ? at + kFrameBytes : 0;
    }
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  service->Invoke(Parameter(rux::TARVEL_RUX_STOP));
  if (callback.PartialCount() < kPartials || !callback.WaitForEnds(1)) {
    state.SkipWithError("the partial results did not all come");
    return;
  }
  const std::vector<double> delays = callback.Delays();
  flat_out = {true, Percentile(delays, 0.5), Percentile(delays, 0.99), frames / seconds};
  state.counters["callback_p50_us"] = flat_out.callback_p50_us;
  state.counters["callback_p99_us"] = flat_out.callback_p99_us;
  state.counters["frames_per_s"] = flat_out.frames_per_second;
}
BENCHMARK(BM_OnlineOneboxCallbackLatencyWhileFeedingFlatOut)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Encodes the PCM with libspeex directly, frame by frame; with a socket, each
// frame is also sent on it as it is encoded, with the 6 bytes of a masked
// WebSocket header in front.
class DirectEncoder {
 public:
  // Wideband at quality 8 is the yardstick for the SDK's encoding cost; a change of mode or
  // quality here shifts every ratio and the libspeex core figure.
  DirectEncoder() : state_(speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB))) {
    int quality = 8;
    speex_encoder_ctl(state_, SPEEX_SET_QUALITY, &quality);
    speex_bits_init(&bits_);
  }
  ~DirectEncoder() {
    speex_bits_destroy(&bits_);
    speex_encoder_destroy(state_);
  }
  void Encode(const std::string& pcm, int socket = -1) {
    std::vector<spx_int16_t> frame(kFrameBytes / 2);
    // Bytes after the last whole frame are not encoded. The encoder state carries on from call to
    // call, so feeding one frame per call, as SpeexAloneCores does, continues the same stream.
    for (size_t at = 0; at + kFrameBytes <= pcm.size(); at += kFrameBytes) {
      // The frame is copied into a buffer of its own because libspeex takes a non-const, properly
      // aligned sample pointer, which a byte offset into a string does not provide.
      std::memcpy(frame.data(), &pcm[at], kFrameBytes);
      speex_bits_reset(&bits_);
      speex_encode_int(state_, frame.data(), &bits_);
      // The encoded bytes go behind a gap of 6, so header and payload leave in one send without
      // another copy. The gap stays zero: only its size matters to the cost.
      const int size = speex_bits_write(&bits_, out_ + kWsHeader, sizeof(out_) - kWsHeader);
      benchmark::DoNotOptimize(size);
      // MSG_NOSIGNAL keeps a connection closed by the peer from ending the whole benchmark process
      // with SIGPIPE.
      if (socket >= 0) send(socket, out_, kWsHeader + size, MSG_NOSIGNAL);
    }
  }

 private:
  void* state_;
  static constexpr int kWsHeader = 6;
  SpeexBits bits_;
  char out_[200] = {};
};

// Each iteration runs the SDK, bare libspeex and libspeex with a send over the same 10 s of audio,
// one after the other. The ratio is taken per iteration and then the median, so a change in
// machine speed between iterations largely cancels out.
void BM_OnlineOneboxCpuOverLibspeex(benchmark::State& state) {
  constexpr double kSeconds = 10;
  constexpr int kFrames = static_cast<int>(kSeconds * 50);
  // The server tells when it has the last frame.
  Host host({R"({"on_frame": {")" + std::to_string(kFrames) +
                 R"(": [{"send": {"type": "partial_result", "content": "0"}}]}})",
             "--no-decode", "--tcp-sink"});
  HostCallback callback;
  Service* service = host.ok() ? host.NewSession(&callback) : nullptr;
  const std::string pcm = Pcm(testing::SyntheticSpeech(16000, kSeconds));
  // Two encoders, so that each way of running keeps its own continuous encoder state.
  DirectEncoder direct, direct_sending;
  std::string line;
  // The port is parsed only after its line has arrived; "TCP_PORT " is 9 characters long, hence
  // substr(9). If the host or the line is lacking, -1 makes the run fail before anything is timed.
  const int sink = host.ok() && host.peer().WaitForLine("TCP_PORT ", &line)
                       ? ConnectLoopbackTcp(std::stoi(line.substr(9)))
                       : -1;
  std::vector<double> ratios, floor_ratios, sdk_ms, direct_ms, floor_ms;
  size_t sessions = 0;
  bool failed = service == nullptr || sink < 0;
  for (auto _ : state) {
    // The session is started before the CPU reading, which keeps connection set-up out of the
    // comparison with pure encoding.
    if (failed || Start(service) != 0) {
      failed = true;
      break;
    }
    // The SDK's CPU counts until the server has every frame, so that the
    // sending thread's share is in.
    const double sdk_start = ProcessCpuSeconds();
    for (size_t at = 0; at < pcm.size(); at += kFrameBytes) {
      service->Invoke(Audio(rux::TARVEL_RUX_FEED_SPEECH, &pcm[at], kFrameBytes));
    }
    // The callback's count runs over all iterations and each session yields one partial, at its
    // 500th frame, so the third iteration waits for a total of 3.
    if (!callback.WaitForPartials(++sessions)) {
      failed = true;
      break;
    }
    const double sdk_cpu = ProcessCpuSeconds() - sdk_start;
    service->Invoke(Parameter(rux::TARVEL_RUX_CANCEL));
    const double direct_start = ProcessCpuSeconds();
    direct.Encode(pcm);
    const double direct_cpu = ProcessCpuSeconds() - direct_start;
    // The floor of any client that sends each frame as it is encoded: on
    // loopback a send also carries the peer's receive and its wake-up.
    const double floor_start = ProcessCpuSeconds();
    direct_sending.Encode(pcm, sink);
    const double floor_cpu = ProcessCpuSeconds() - floor_start;
    // A CPU reading of 0 would make the division meaningless, so such an iteration adds no ratio.
    // As an example, 42 ms for the SDK over 40 ms for libspeex gives 1.05, just at the limit.
    if (direct_cpu > 0) {
      ratios.push_back(sdk_cpu / direct_cpu);
      floor_ratios.push_back(floor_cpu / direct_cpu);
    }
    sdk_ms.push_back(sdk_cpu * 1000);
    direct_ms.push_back(direct_cpu * 1000);
    floor_ms.push_back(floor_cpu * 1000);
  }
  if (sink >= 0) close(sink);
  if (failed) {
    // The library accepts a loop left early only when the run is marked as skipped, so this call
    // must follow each break above.
    state.SkipWithError("no session with the recognition peer");
    return;
  }
  cpu = {Median(ratios), Median(floor_ratios)};
  state.counters["ratio"] = cpu.ratio;
  state.counters["floor_ratio"] = cpu.floor_ratio;
  state.counters["sdk_cpu_ms"] = Median(sdk_ms);
  state.counters["speex_cpu_ms"] = Median(direct_ms);
  state.counters["floor_cpu_ms"] = Median(floor_ms);
}
BENCHMARK(BM_OnlineOneboxCpuOverLibspeex)
    ->Iterations(20)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The CPU, in cores, of `encoders` libspeex encoders fed like the sessions
// below: `feeders` threads, each frame of the PCM every 20 ms.
double SpeexAloneCores(int encoders, int feeders, const std::string& pcm) {
  // Creating the encoders comes before the first CPU reading, so only encoding and pacing are
  // counted.
  std::vector<std::unique_ptr<DirectEncoder>> direct;
  for (int i = 0; i < encoders; ++i) direct.push_back(std::make_unique<DirectEncoder>());
  const double cpu_start = ProcessCpuSeconds();
  const Clock::time_point wall_start = Clock::now();
  std::vector<std::thread> threads;
  for (int f = 0; f < feeders; ++f) {
    threads.emplace_back([&, f] {
      Clock::time_point next = Clock::now();
      for (size_t at = 0; at + kFrameBytes <= pcm.size(); at += kFrameBytes) {
        const std::string frame = pcm.substr(at, kFrameBytes);
        // Encoders are dealt out by stride: with 4 feeders, feeder 1 serves 1, 5, 9 and so on up
        // to 197. No encoder is touched by two threads, so none needs a lock.
        for (int i = f; i < encoders; i += feeders) direct[i]->Encode(frame);
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
  // CPU seconds over elapsed seconds give cores: 3 s of CPU during 10 s is 0.3.
  return (ProcessCpuSeconds() - cpu_start) / wall;
}

void BM_OnlineOnebox200Sessions(benchmark::State& state) {
  // All 200 sessions report to one callback. Starting and stopping them lies outside the timed
  // loop, so the load figure covers feeding alone.
  constexpr int kSessions = 200;
  constexpr int kFeeders = 4;
  constexpr double kSeconds = 10;
  Host host({R"({"on_end": [{"result": {"status": "success"}}]})", "--no-decode"});
  HostCallback callback;
  std::vector<Service*> services;
  for (int i = 0; i < kSessions && host.ok(); ++i) {
    Service* service = host.NewSession(&callback);
    if (service != nullptr) services.push_back(service);
  }
  if (static_cast<int>(services.size()) != kSessions) {
    state.SkipWithError("could not obtain the sessions");
    return;
  }
  std::atomic<int> started{0};
  {
    std::vector<std::thread> starters;
    for (int t = 0; t < 20; ++t) {
      starters.emplace_back([&, t] {
        // Twenty threads start ten sessions each; thread 3 takes 3, 23 and so on up to 183. Only
        // successful starts are counted, and that count is the number of sessions reported.
        for (int i = t; i < kSessions; i += 20) started += Start(services[i]) == 0 ? 1 : 0;
      });
    }
    for (std::thread& starter : starters) starter.join();
  }
  const std::string pcm = Pcm(testing::SyntheticSpeech(16000, kSeconds));
  for (auto _ : state) {
    const double cpu_start = ProcessCpuSeconds();
    const Clock::time_point wall_start = Clock::now();
    std::atomic<int> threads_seen{0};
    std::vector<std::thread> feeders;
    for (int f = 0; f < kFeeders; ++f) {
      feeders.emplace_back([&, f] {
        Clock::time_point next = Clock::now();
        for (size_t at = 0; at + kFrameBytes <= pcm.size(); at += kFrameBytes) {
          for (int i = f; i < kSessions; i += kFeeders) {
            services[i]->Invoke(Audio(rux::TARVEL_RUX_FEED_SPEECH, &pcm[at], kFrameBytes));
          }
          // One feeder samples the thread count halfway. Rounding down to a frame boundary lets
          // the equality hit exactly once: 320000 / 2 / 640 * 640 is 160000, the start of frame
          // 250. The count includes the feeder threads themselves.
          if (f == 0 && at == pcm.size() / 2 / kFrameBytes * kFrameBytes) {
            threads_seen = static_cast<int>(testing::ProcessThreadIds().size());
          }
          next += std::chrono::milliseconds(20);
          std::this_thread::sleep_until(next);
        }
      });
    }
    for (std::thread& feeder : feeders) feeder.join();
    const double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
    // The values follow the field order of LoadFigures. speex_cores is not given and so returns to
    // 0, which is why it is set only after this loop.
    load = {true,
            started.load(),
            (ProcessCpuSeconds() - cpu_start) / wall,
            threads_seen.load(),
            RssMib(),
            wall};
  }
  for (Service* service : services) service->Invoke(Parameter(rux::TARVEL_RUX_STOP));
  // The sessions are stopped and their ends awaited before libspeex is measured, because the
  // process-wide CPU clock would otherwise charge their remaining work to libspeex.
  callback.WaitForEnds(kSessions);
  load.speex_cores = SpeexAloneCores(kSessions, kFeeders, pcm);
  state.counters["sessions"] = load.sessions;
  state.counters["cpu_cores"] = load.cpu_cores;
  state.counters["threads"] = load.threads;
  state.counters["rss_mib"] = load.rss_mib;
  state.counters["speex_cores"] = load.speex_cores;
}
BENCHMARK(BM_OnlineOnebox200Sessions)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// Prints a line for each of the four figures even after one has missed its limit. A figure that
// was not measured leaves the result alone, so a run filtered to other benchmarks still returns
// true.
bool PrintOnlineOneboxFigures() {
  bool within = true;
  if (latency.measured) {
    // Only the p99 values decide; the medians are printed for information.
    const bool ok = latency.feed_p99_us <= 2000 && latency.callback_p99_us <= 1000;
    std::printf(
        "Online recognition latency: FEED_SPEECH to frame at server p50 %.1f us, p99 %.1f us "
        "(p99 limit 2000 us); server message to host callback p50 %.1f us, p99 %.1f us "
        "(p99 limit 1000 us) %s\n",
        latency.feed_p50_us, latency.feed_p99_us, latency.callback_p50_us, latency.callback_p99_us,
        ok ? "ok" : "TOO SLOW");
    within &= ok;
  } else {
    std::printf("Online recognition latency: not measured\n");
  }
  if (flat_out.measured) {
    const bool ok = flat_out.callback_p99_us <= 5000;
    std::printf(
        "Online recognition while the host feeds flat out (%.0f frames/s): server message to "
        "host callback p50 %.1f us, p99 %.1f us (p99 limit 5000 us) %s\n",
        flat_out.frames_per_second, flat_out.callback_p50_us, flat_out.callback_p99_us,
        ok ? "ok" : "TOO SLOW");
    within &= ok;
  } else {
    std::printf("Online recognition while feeding flat out: not measured\n");
  }
  if (cpu.ratio > 0) {
    const bool ok = cpu.ratio <= 1.05;
    std::printf(
        "Online recognition CPU per second of audio / libspeex encoding alone: %.3f "
        "(limit 1.05) %s; libspeex plus a plain loopback send of each frame: %.3f\n",
        cpu.ratio, ok ? "ok" : "TOO SLOW", cpu.floor_ratio);
    within &= ok;
  } else {
    std::printf("Online recognition CPU: not measured\n");
  }
  if (load.measured) {
    // The bound is strict, so exactly 1.0 core misses it. The libspeex figure beside it is no
    // limit but shows how much of the load is encoding.
    const bool ok = load.cpu_cores < 1.0;
    std::printf(
        "Online recognition load: %d sessions at real-time pace for %.1f s: %.2f cores, "
        "%d threads, %.1f MiB resident (limit: under one core) %s; libspeex alone on the "
        "same audio: %.2f cores\n",
        load.sessions, load.seconds, load.cpu_cores, load.threads, load.rss_mib,
        ok ? "ok" : "TOO SLOW", load.speex_cores);
    within &= ok;
  } else {
    std::printf("Online recognition load: not measured\n");
  }
  return within;
}

}  // namespace bench
}  // namespace tarvel
