#include "common/tarvel/util/kaldi_math.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace kaldi {
namespace {

constexpr int64_t kDrawRange = 32767;

static_assert(RAND_MAX == 32767 || RAND_MAX == 2147483647, "rand() range not handled");

// Below this mean the draws are counted directly, at a cost that grows with
// the mean; from it on a rejection method takes a few draws whatever the mean.
constexpr double kDirectPoissonLimit = 100;

// Uniform strictly between 0 and 1 with 30 bits, from two draws: the 15 bits
// of one draw are too coarse for the rejection method at large means.
double FineUniform() {
  const double high = RandomDraw();
  const double low = RandomDraw();
  return (high * 32768 + low + 0.5) / (32768.0 * 32768.0);
}

// Hörmann's transformed rejection with squeeze (PTRS), for lambda of at
// least 10; about 1.2 tries of four draws each on average.
int32_t TransformedRejectionPoisson(double lambda) {
  const double root = std::sqrt(lambda);
  const double log_lambda = std::log(lambda);
  const double b = 0.931 + 2.53 * root;
  const double a = -0.059 + 0.02483 * b;
  const double inverse_alpha = 1.1239 + 1.1328 / (b - 3.4);
  const double sure_accept = 0.9277 - 3.6224 / (b - 2);
  for (;;) {
    const double u = FineUniform() - 0.5;
    const double v = FineUniform();
    const double us = 0.5 - std::fabs(u);
    const double k = std::floor((2 * a / us + b) * u + lambda + 0.43);
    if (us >= 0.07 && v <= sure_accept) return static_cast<int32_t>(k);
    if (k < 0 || k > INT32_MAX || (us < 0.013 && v > us)) continue;
    int sign = 0;
    if (std::log(v) + std::log(inverse_alpha) - std::log(a / (us * us) + b) <=
        -lambda + k * log_lambda - ::lgamma_r(k + 1, &sign)) {
      return static_cast<int32_t>(k);
    }
  }
}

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
  if (!std::isfinite(lambda) || lambda > kMaxPoissonLambda) {
    std::ostringstream text;
    text << "RandomPoisson called with lambda " << lambda << ", not a finite mean of at most "
         << kMaxPoissonLambda;
    throw std::runtime_error(text.str());
  }
  if (lambda >= kDirectPoissonLimit) return TransformedRejectionPoisson(lambda);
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
