#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/online_onebox_figures.h"
#include "bench/ratio_reporter.h"
#include "bench/websocket_flood_send.h"
#include "bench/websocket_latency.h"

namespace {

// Every comparison is repeated, each repetition giving one ratio, and the
// repetitions of the comparisons are interleaved; command-line flags still
// override these.
std::vector<char*> WithDefaultFlags(int argc, char** argv) {
  static char repetitions[] = "--benchmark_repetitions=10";
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, {repetitions, interleaving});
  args.push_back(nullptr);
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = WithDefaultFlags(argc, argv);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  tarvel::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nTime ratios (median over the repetitions):\n");
  bool within = true;
  within &= reporter.PrintRatio("SpeexCodec / direct libspeex (encode + decode 10 s)",
                                "BM_SpeexCodecOverDirectLibspeex", 1.05);
  // The ring adds a few nanoseconds of bookkeeping per call, and its one free
  // slot lets the positions drift off cache-line alignment; a copy loop or an
  // allocation per call would be far above this limit.
  within &= reporter.PrintRatio("RingBuffer / memcpy (640-byte write + read)",
                                "BM_RingBufferOverMemcpy", 2.0);
  within &= tarvel::bench::PrintWebSocketLatency();
  within &= tarvel::bench::PrintWebSocketFloodSend();
  // Both start a fresh connection to the same peer; the service adds a hop to
  // its transfer thread, the decoding of one frame and the wake-up of READ.
  within &= reporter.PrintRatio("OnlineTts FEED_TEXT to first READ / libcurl first body byte (p50)",
                                "BM_OnlineTtsFirstAudioOverCurlFirstByte", 1.2);
  within &= reporter.PrintRatio("OnlineTts 30 s reply read out / direct decode of its frames",
                                "BM_OnlineTtsDecodeOverDirectDecode", 2.0);
  // A host's 640-byte READs against the same fetch and decode done bare.
  within &= reporter.PrintRatio("OnlineTts 30 s reply in 640-byte READs / libcurl + direct decode",
                                "BM_OnlineTtsReadOut640OverCurlAndDecode", 1.2);
  within &= tarvel::bench::PrintOnlineOneboxFigures();
  return within ? 0 : 2;
}
