// Passing 640-byte blocks through a RingBuffer against copying the same bytes
// in and out of a plain buffer of the same size with memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/paired_comparison.h"
#include "common/tarvel/base/ring_buffer.h"

namespace {

constexpr size_t kBlock = 640;
constexpr size_t kCapacity = 96000;  // 3 s of 16 kHz 16-bit PCM
constexpr size_t kBlocksPerPass = kCapacity / kBlock;

void BM_RingBufferOverMemcpy(benchmark::State& state) {
  std::vector<char> in(kBlock, 'a'), out(kBlock);

  tarvel::RingBuffer ring(kCapacity);
  auto through_ring = [&] {
    for (size_t i = 0; i < kBlocksPerPass; ++i) {
      ring.Write(in.data(), kBlock);
      benchmark::DoNotOptimize(ring.Read(out.data(), kBlock));
      benchmark::ClobberMemory();
    }
  };

  std::vector<char> store(kCapacity + 1);
  // A length the compiler cannot see keeps these calls to the C library's
  // memcpy, as in the ring buffer, instead of an inlined fixed-size copy.
  volatile size_t opaque_block = kBlock;
  const size_t block = opaque_block;
  size_t offset = 0;
  auto through_memcpy = [&] {
    for (size_t i = 0; i < kBlocksPerPass; ++i) {
      std::memcpy(&store[offset], in.data(), block);
      std::memcpy(out.data(), &store[offset], block);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
      offset += block;
      if (offset + block > store.size()) offset = 0;
    }
  };

  tarvel::bench::RunPaired(state, through_ring, through_memcpy);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlocksPerPass * kBlock * 2));
}

BENCHMARK(BM_RingBufferOverMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
