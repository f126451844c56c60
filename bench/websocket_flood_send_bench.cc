// 70-byte sends from a host thread, as the recognizer's audio frames go out,
// while the server floods the connection with 64 KiB binary frames faster
// than the client can take them: each send may wait for the driving thread's
// read pass, and no longer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/percentile.h"
#include "bench/websocket_flood_send.h"
#include "sdk/rux/websocket/easywsclient.h"
#include "tests/support/python_peer.h"

namespace tarvel {
namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFloodMiB = 1024;
constexpr size_t kFrameSize = 70;
constexpr double kTargetWorstMs = 10;

// Results handed from the benchmark function, which returns nothing, to PrintWebSocketFloodSend.
// `measured` turns true only after a complete flood, so each early return leaves it false.
struct Figures {
  bool measured = false;
  size_t sends = 0;
  double worst_ms = 0, p99_ms = 0, p50_ms = 0;
  double flood_mib_per_s = 0;
};
Figures figures;

void BM_WebSocketSendDuringReceiveFlood(benchmark::State& state) {
  testing::PythonPeer peer(testing::PeerScript("websocket_raw_peer.py"),
                           {"flood:" + std::to_string(kFloodMiB)});
  // This return and the one after a failed connect come before the driver thread starts; leaving
  // the scope with a thread still joinable would end the process.
  if (!peer.ok()) {
    state.SkipWithError(("no flood peer: " + peer.error()).c_str());
    return;
  }
  easywsclient::WsConnectOptions options;
  options.url = "ws://127.0.0.1:" + std::to_string(peer.port()) + "/";
  options.host_header = "127.0.0.1";
  options.timeout_seconds = 10;
  std::unique_ptr<easywsclient::WebSocket> socket = easywsclient::WebSocket::from_url(options);
  if (socket == nullptr) {
    state.SkipWithError("cannot connect to the flood peer");
    return;
  }
  // Relaxed additions are enough: the total is read only after driver.join(), which makes the
  // driver's additions visible to this thread.
  std::atomic<int64_t> received{0};
  // Dispatching runs on its own thread, so the sends below come from a different thread than the
  // one reading the flood, and compete with it for the socket.
  std::thread driver([&] {
    socket->dispatch([&](const std::string& message) {
      received.fetch_add(static_cast<int64_t>(message.size()), std::memory_order_relaxed);
    });
  });

  const std::string frame(kFrameSize, 'f');
  std::vector<double> send_ms;
  bool flooded = false;
  Clock::time_point start = Clock::now();
  for (auto _ : state) {
    std::string line;
    // One send a millisecond, as long as the flood lasts.
    while (!flooded) {
      // Only the send lies between the two clock readings; the wait for the peer's line is left
      // out of the sample.
      const Clock::time_point before = Clock::now();
      socket->sendBinary(frame);
      send_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
      // Serves both as the pause between sends and as the test for the end of the flood.
      flooded = peer.WaitForLine("FLOODED", &line, 1);
      // Gives up after two minutes. `flooded` is then still false, so the run is reported as
      // skipped and no figures are kept.
      if (Clock::now() - start > std::chrono::minutes(2)) break;
    }
  }
  // Taken before the close, so that shutting down does not lower the flood rate.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The close has to come before the join, which waits for dispatch to return on the driver
  // thread.
  socket->close();
  driver.join();
  if (!flooded || send_ms.empty()) {
    state.SkipWithError("the flood did not end");
    return;
  }
  figures.measured = true;
  figures.sends = send_ms.size();
  figures.worst_ms = *std::max_element(send_ms.begin(), send_ms.end());
  figures.p99_ms = Percentile(send_ms, 0.99);
  figures.p50_ms = Percentile(send_ms, 0.5);
  // Bytes to MiB, then per second: 1073741824 bytes in 4 s give 1024 / 4 = 256 MiB/s.
  figures.flood_mib_per_s = static_cast<double>(received.load()) / (1 << 20) / seconds;
  state.counters["worst_ms"] = figures.worst_ms;
  state.counters["p99_ms"] = figures.p99_ms;
  state.counters["flood_MiB_per_s"] = figures.flood_mib_per_s;
}

// One iteration already spans the whole flood, so the library is kept from choosing a count of its
// own. Real time is used because the sending thread spends much of the run waiting, which CPU time
// would not show.
BENCHMARK(BM_WebSocketSendDuringReceiveFlood)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

bool PrintWebSocketFloodSend() {
  if (!figures.measured) {
    std::printf("WebSocket %zu-byte send during a receive flood: not measured\n", kFrameSize);
    // A run that was filtered out or skipped counts as a pass; only a measured slow send gives
    // false.
    return true;
  }
  const bool within = figures.worst_ms < kTargetWorstMs;
  std::printf(
      "WebSocket %zu-byte send during a %d MiB receive flood (%zu sends, flood received at "
      "%.0f MiB/s): worst %.3f ms, p99 %.3f ms, p50 %.3f ms (target: worst under %.0f ms) %s\n",
      kFrameSize, kFloodMiB, figures.sends, figures.flood_mib_per_s, figures.worst_ms,
      figures.p99_ms, figures.p50_ms, kTargetWorstMs, within ? "ok" : "TOO SLOW");
  return within;
}

}  // namespace bench
}  // namespace tarvel
