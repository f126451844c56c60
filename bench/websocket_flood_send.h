#ifndef BENCH_WEBSOCKET_FLOOD_SEND_H_
#define BENCH_WEBSOCKET_FLOOD_SEND_H_

namespace tarvel {
namespace bench {

// Prints the worst time a 70-byte send of a host thread took while the
// server flooded the connection with data and with pings, beside its target;
// false when a worst is 10 ms or more.
bool PrintWebSocketFloodSend();

}  // namespace bench
}  // namespace tarvel

#endif  // BENCH_WEBSOCKET_FLOOD_SEND_H_
