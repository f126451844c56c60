#ifndef BENCH_ONLINE_ONEBOX_FIGURES_H_
#define BENCH_ONLINE_ONEBOX_FIGURES_H_

namespace tarvel {
namespace bench {

// Prints the dialogue-recognition figures against their targets: the p99 of
// FEED_SPEECH to frame at the server (2 ms) and of server message to host
// callback (1 ms), and of the latter while the host feeds flat out (5 ms),
// CPU per second of audio over libspeex encoding alone
// (1.05), and the CPU of 200 real-time sessions (under one core). False when
// a measured figure misses its target.
bool PrintOnlineOneboxFigures();

}  // namespace bench
}  // namespace tarvel

#endif  // BENCH_ONLINE_ONEBOX_FIGURES_H_
