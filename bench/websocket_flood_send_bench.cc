// 70-byte sends from a host thread, as the recognizer's audio frames go out,
// while the server floods the connection faster than the client can take it,
// with 64 KiB binary frames or with pings of 125 bytes: each send may wait
// for the driving thread's hold of the connection, and no longer.
#include <benchmark/benchmark.h>

#include <algorithm>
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

constexpr size_t kFrameSize = 70;
constexpr double kTargetWorstMs = 10;

// The floods, by the benchmark's argument.
struct Flood {
  const char* name;
  const char* peer_mode;
  int mib;
};
constexpr Flood kFloods[] = {{"data", "flood", 1024}, {"ping", "ping_flood", 4096}};

struct Figures {
  bool measured = false;
  size_t sends = 0;
  double worst_ms = 0, p99_ms = 0, p50_ms = 0;
  double flood_mib_per_s = 0;
};
Figures figures[sizeof(kFloods) / sizeof(kFloods[0])];

void BM_WebSocketSendDuringReceiveFlood(benchmark::State& state) {
  const Flood& flood = kFloods[state.range(0)];
  state.SetLabel(flood.name);
  testing::PythonPeer peer(testing::PeerScript("websocket_raw_peer.py"),
                           {std::string(flood.peer_mode) + ":" + std::to_string(flood.mib)});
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
  std::thread driver([&] { socket->dispatch([](const std::string&) {}); });

  const std::string frame(kFrameSize, 'f');
  std::vector<double> send_ms;
  bool flooded = false;
  Clock::time_point start = Clock::now();
  for (auto _ : state) {
    std::string line;
    // One send a millisecond, as long as the flood lasts.
    while (!flooded) {
      const Clock::time_point before = Clock::now();
      socket->sendBinary(frame);
      send_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
      flooded = peer.WaitForLine("FLOODED", &line, 1);
      if (Clock::now() - start > std::chrono::minutes(2)) break;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  socket->close();
  driver.join();
  if (!flooded || send_ms.empty()) {
    state.SkipWithError("the flood did not end");
    return;
  }
  Figures& figure = figures[state.range(0)];
  figure.measured = true;
  figure.sends = send_ms.size();
  figure.worst_ms = *std::max_element(send_ms.begin(), send_ms.end());
  figure.p99_ms = Percentile(send_ms, 0.99);
  figure.p50_ms = Percentile(send_ms, 0.5);
  figure.flood_mib_per_s = flood.mib / seconds;
  state.counters["worst_ms"] = figure.worst_ms;
  state.counters["p99_ms"] = figure.p99_ms;
  state.counters["flood_MiB_per_s"] = figure.flood_mib_per_s;
}

BENCHMARK(BM_WebSocketSendDuringReceiveFlood)
    ->DenseRange(0, sizeof(kFloods) / sizeof(kFloods[0]) - 1)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

bool PrintWebSocketFloodSend() {
  bool within = true;
  for (size_t i = 0; i < sizeof(kFloods) / sizeof(kFloods[0]); ++i) {
    const Flood& flood = kFloods[i];
    const Figures& figure = figures[i];
    if (!figure.measured) {
      std::printf("WebSocket %zu-byte send during a %s flood: not measured\n", kFrameSize,
                  flood.name);
      continue;
    }
    const bool ok = figure.worst_ms < kTargetWorstMs;
    within &= ok;
    std::printf(
        "WebSocket %zu-byte send during a %d MiB %s flood (%zu sends, flood taken at %.0f MiB/s): "
        "worst %.3f ms, p99 %.3f ms, p50 %.3f ms (target: worst under %.0f ms) %s\n",
        kFrameSize, flood.mib, flood.name, figure.sends, figure.flood_mib_per_s, figure.worst_ms,
        figure.p99_ms, figure.p50_ms, kTargetWorstMs, ok ? "ok" : "TOO SLOW");
  }
  return within;
}

}  // namespace bench
}  // namespace tarvel
