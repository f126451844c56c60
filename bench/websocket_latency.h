#ifndef BENCH_WEBSOCKET_LATENCY_H_
#define BENCH_WEBSOCKET_LATENCY_H_

namespace tarvel {
namespace bench {

// Prints the round-trip percentiles of the WebSocket client beside those of a
// plain blocking TCP socket against the same echo peer; false when the
// client's p99 is more than 2 ms above the floor's.
bool PrintWebSocketLatency();

}  // namespace bench
}  // namespace tarvel

#endif  // BENCH_WEBSOCKET_LATENCY_H_
