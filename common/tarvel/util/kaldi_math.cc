#include "common/tarvel/util/kaldi_math.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace kaldi {
namespace {

constexpr int64_t kDrawRange = 32767;

static_assert(RAND_MAX == 32767 || RAND_MAX == 2147483647, "rand() range not handled");

}  // namespace

int32_t RandomDraw() {
  if constexpr (RAND_MAX == 32767) {
    return std::rand();
  } else {
    return std::rand() >> 16;
  }
}

int32_t RandomInt(int32_t min, int32_t max) {
  if (min == max) return min;
  if (max < min) throw std::runtime_error("RandomInt called with max below min");
  int64_t span = static_cast<int64_t>(max) + 1 - min;
  uint32_t combined;
  if (8 * (span - 1) < kDrawRange) {
    combined = static_cast<uint32_t>(RandomDraw());
  } else if (8 * span < kDrawRange * kDrawRange) {
    uint32_t first = static_cast<uint32_t>(RandomDraw());
    combined = first + static_cast<uint32_t>(kDrawRange) * static_cast<uint32_t>(RandomDraw());
  } else {
    throw std::runtime_error(
        "rand_int failed because we do not support "
        "such large random numbers. "
        "(Extend this function).");
  }
  return static_cast<int32_t>(min + static_cast<int64_t>(combined % static_cast<uint32_t>(span)));
}

bool WithProbability(float p) {
  if (p == 0) return false;
  if (p == 1) return true;
  if (p * kDrawRange < 128) {
    if (RandomDraw() < 255) return WithProbability(static_cast<float>(p * 128.0));
    return false;
  }
  return 32768 * p > RandomDraw();
}

int32_t RandomPoisson(float lambda) {
  // Counts uniform draws until their product falls to e^-lambda, with the
  // product kept as a sum of logarithms: e^-lambda itself is below the
  // smallest float from lambda = 104 on, which held every result near 104.
  const double limit = -static_cast<double>(lambda);
  double log_product = 0;
  int32_t count = 0;
  do {
    ++count;
    log_product += std::log(static_cast<double>(RandomUniform()));
  } while (log_product > limit);
  return count - 1;
}

float RandomUniform() { return static_cast<float>((RandomDraw() + 1.0) / 32769); }

int32_t RoundUpToPowerOfTwo(int32_t n) {
  // Unsigned steps around the arithmetic shifts keep 0 and the largest inputs
  // free of signed overflow.
  int32_t bits = static_cast<int32_t>(static_cast<uint32_t>(n) - 1u);
  bits |= bits >> 1;
  bits |= bits >> 2;
  bits |= bits >> 4;
  bits |= bits >> 8;
  bits |= bits >> 16;
  return static_cast<int32_t>(static_cast<uint32_t>(bits) + 1u);
}

}  // namespace kaldi
