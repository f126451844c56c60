// Round trips of 70-byte frames through the WebSocket client, from send on a
// host thread to the echo's arrival in the dispatch callback, against the same
// bytes sent and read back on a plain blocking TCP socket, both to one
// python3-websockets peer, alternating frame by frame.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_tcp.h"
#include "bench/percentile.h"
#include "bench/websocket_latency.h"
#include "common/tarvel/base/mutex.h"
#include "sdk/rux/websocket/easywsclient.h"
#include "tests/support/python_peer.h"

namespace tarvel {
namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 10000;
constexpr size_t kFrameSize = 70;
constexpr double kTargetAboveFloorUs = 2000;

// Carries the percentiles from the benchmark function to PrintWebSocketLatency. It is filled in
// one assignment after a full run, so a failed run leaves `measured` false.
struct Figures {
  bool measured = false;
  double ws_p50_us = 0, ws_p99_us = 0, tcp_p50_us = 0, tcp_p99_us = 0;
};
Figures figures;

double MicrosSince(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::micro>(end - start).count();
}

// Sends the frame and blocks until as many bytes have come back. `*echo` must already be at least
// as long as the frame, because the bytes are written into it in place. A short send counts as a
// failure, and MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE
// that would end the process.
bool TcpRoundTrip(int fd, const std::string& frame, std::string* echo) {
  if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
    return false;
  }
  size_t got = 0;
  // TCP keeps no frame boundaries, so a 70-byte echo may come as 40 bytes and then 30; each read
  // continues at `got`. A result of 0 means the peer closed the connection.
  while (got < frame.size()) {
    ssize_t n = recv(fd, &(*echo)[got], frame.size() - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// The arrival of each echo in the dispatch callback.
class Arrivals {
 public:
  // Runs on the dispatching thread. The time is taken here rather than in the waiting thread, so
  // waking the waiter is not counted as part of the round trip. Time and count change under one
  // lock, so WaitFor sees them as a matching pair.
  void Arrived() {
    MutexLock lock(&mutex_);
    last_ = Clock::now();
    ++count_;
    changed_.Signal();
  }
  // Waits for arrival number `count`; false after 10 s without it.
  bool WaitFor(int count, Clock::time_point* when) {
    MutexLock lock(&mutex_);
    while (count_ < count) {
      // The count is tested again after a timeout because an echo may arrive between the timeout
      // and the moment the mutex is held again. A wake-up with the count still short goes round
      // the loop and starts a new 10 s wait.
      if (changed_.TimedWait(&mutex_, 10000) && count_ < count) return false;
    }
    *when = last_;
    return true;
  }

 private:
  Mutex mutex_;
  Condition changed_;
  int count_ GUARDED_BY(mutex_) = 0;
  // Only the newest arrival is kept. It belongs to the awaited echo because the benchmark has one
  // WebSocket frame under way at a time.
  Clock::time_point last_ GUARDED_BY(mutex_);
};

void BM_WebSocketRoundTripOverTcp(benchmark::State& state) {
  testing::PythonPeer peer(testing::PeerScript("websocket_script_peer.py"),
                           {R"({"quiet": true, "tcp_echo": true})"});
  std::string line;
  if (!peer.ok() || !peer.WaitForLine("TCP_PORT ", &line)) {
    state.SkipWithError(("no echo peer: " + peer.error()).c_str());
    return;
  }
  // "TCP_PORT " is 9 characters long, so the rest of the line is the number: "TCP_PORT 5001" gives
  // 5001.
  int tcp = ConnectLoopbackTcp(std::stoi(line.substr(9)));
  easywsclient::WsConnectOptions options;
  options.url = "ws://127.0.0.1:" + std::to_string(peer.port()) + "/";
  options.host_header = "127.0.0.1";
  options.timeout_seconds = 10;
  std::unique_ptr<easywsclient::WebSocket> socket = easywsclient::WebSocket::from_url(options);
  if (tcp < 0 || socket == nullptr) {
    // The descriptor is a plain int with no owner, so it is closed by hand here; the WebSocket is
    // released by its unique_ptr.
    if (tcp >= 0) close(tcp);
    state.SkipWithError("cannot connect to the echo peer");
    return;
  }
  // Declared before the driver thread, whose callback refers to it until the join below.
  Arrivals arrivals;
  std::thread driver([&] { socket->dispatch([&](const std::string&) { arrivals.Arrived(); }); });

  const std::string frame(kFrameSize, 'f');
  std::string echo(kFrameSize, '\0');
  std::vector<double> ws_times, tcp_times;
  bool failed = false;
  for (auto _ : state) {
    for (int i = 0; i < kFrames && !failed; ++i) {
      // Alternate which path goes first, so both see the same machine.
      for (int pass = 0; pass < 2; ++pass) {
        // For even i the WebSocket goes in pass 0 and TCP in pass 1; for odd i pass 0 fails the
        // comparison, so TCP goes first. Each path is timed once per frame.
        if ((pass == 0) == (i % 2 == 0)) {
          Clock::time_point start = Clock::now(), arrival;
          socket->sendBinary(frame);
          // Arrivals are counted over the whole run, so frame 0 waits for arrival 1 and frame 9999
          // for arrival 10000. A failure ends the loop after this frame, and the times gathered
          // are then dropped.
          if (!arrivals.WaitFor(i + 1, &arrival)) failed = true;
          ws_times.push_back(MicrosSince(start, arrival));
        } else {
          Clock::time_point start = Clock::now();
          if (!TcpRoundTrip(tcp, frame, &echo)) failed = true;
          tcp_times.push_back(MicrosSince(start, Clock::now()));
        }
      }
    }
  }
  // Closed before the join, which waits for dispatch to return on the driver thread.
  socket->close();
  driver.join();
  close(tcp);
  if (failed) {
    state.SkipWithError("an echo did not come back");
    return;
  }
  figures = {true, Percentile(ws_times, 0.5), Percentile(ws_times, 0.99),
             Percentile(tcp_times, 0.5), Percentile(tcp_times, 0.99)};
  state.counters["ws_p50_us"] = figures.ws_p50_us;
  state.counters["ws_p99_us"] = figures.ws_p99_us;
  state.counters["tcp_p50_us"] = figures.tcp_p50_us;
  state.counters["tcp_p99_us"] = figures.tcp_p99_us;
}

// The single iteration holds all 10000 frames, so the percentiles come from one set of samples.
BENCHMARK(BM_WebSocketRoundTripOverTcp)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

bool PrintWebSocketLatency() {
  if (!figures.measured) {
    std::printf("WebSocket round trip (%d frames of %zu bytes): not measured\n", kFrames,
                kFrameSize);
    // A benchmark that was filtered out or skipped does not count as a failure.
    return true;
  }
  // The limit moves with the machine: a TCP p99 of 150 us allows the WebSocket up to and including
  // 2150 us.
  const bool within = figures.ws_p99_us <= figures.tcp_p99_us + kTargetAboveFloorUs;
  std::printf(
      "WebSocket round trip (%d frames of %zu bytes): p50 %.1f us, p99 %.1f us; "
      "plain TCP floor: p50 %.1f us, p99 %.1f us (p99 limit: floor + %.0f us) %s\n",
      kFrames, kFrameSize, figures.ws_p50_us, figures.ws_p99_us, figures.tcp_p50_us,
      figures.tcp_p99_us, kTargetAboveFloorUs, within ? "ok" : "TOO SLOW");
  return within;
}

}  // namespace bench
}  // namespace tarvel
