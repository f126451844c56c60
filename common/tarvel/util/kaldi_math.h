#ifndef COMMON_TARVEL_UTIL_KALDI_MATH_H_
#define COMMON_TARVEL_UTIL_KALDI_MATH_H_

#include <cstdint>
#include <limits>

namespace kaldi {

// Per-file constants of this layer's numeric code.
constexpr float kMaxFloat = 3.4028235e38f;
constexpr float kLogZeroFloat = -std::numeric_limits<float>::infinity();
constexpr double kLogZeroDouble = -std::numeric_limits<double>::infinity();
constexpr float kLogZeroBaseFloat = -std::numeric_limits<float>::infinity();
// log(2^-52) and log(2^-23): the logs of the double and float epsilons.
constexpr double kMinLogDiffDouble = -52 * 0.693147180559945309417;
constexpr float kMinLogDiffFloat = static_cast<float>(-23 * 0.693147180559945309417);

// One uniform draw of 0..32767 from the process-wide rand() generator (its
// top 15 bits when its range is wider). Nothing here seeds it.
int32_t RandomDraw();

// Uniform in [min, max]: no draw when min == max, one draw for spans of at
// most 4096 values, two for at most 134,209,536; larger spans and max < min
// throw std::runtime_error.
int32_t RandomInt(int32_t min, int32_t max);
// True with probability p.
bool WithProbability(float p);
// The largest mean RandomPoisson takes: its counts stay well inside int32.
constexpr float kMaxPoissonLambda = 1e9f;
// A Poisson-distributed count with mean lambda; 0 for a lambda of 0 or less.
// A lambda that is not a number, infinite or above kMaxPoissonLambda throws
// std::runtime_error. The cost does not grow with lambda.
int32_t RandomPoisson(float lambda);
// Uniform strictly between 0 and 1.
float RandomUniform();
// The smallest power of two not below n (0 for 0).
int32_t RoundUpToPowerOfTwo(int32_t n);

}  // namespace kaldi

#endif  // COMMON_TARVEL_UTIL_KALDI_MATH_H_
