/*
 * Tests the random-number helpers by replaying the C library's generator: after seeding with
 * kSeed, the expected results are worked out from the same draws that the helpers will see. Where
 * single results cannot be predicted simply, the tests compare averages over many calls, with
 * tolerances of several standard errors. The generator is global and the helper functions here
 * reseed it, so a test seeds again just before the call it compares.
 */
#include "common/tarvel/util/kaldi_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "tests/support/error_text.h"
#include "tests/support/hang_watchdog.h"

namespace kaldi {
namespace {

constexpr unsigned kSeed = 1234;

// The draws rand() gives after seeding with kSeed, as 0..32767.
std::vector<uint32_t> ReferenceDraws(int count) {
  // Reseeding discards the generator's current position, so a caller that wants to replay these
  // draws has to seed once more afterwards.
  std::srand(kSeed);
  std::vector<uint32_t> draws;
  for (int i = 0; i < count; ++i) draws.push_back(static_cast<uint32_t>(std::rand()) >> 16);
  return draws;
}

// How many draws `call` consumed, found by where the sequence resumes.
template <typename Call>
int DrawsUsed(Call call) {
  // If `call` takes one draw, the next value equals reference[1] and the result is 1. The first
  // match wins, so this relies on the leading draws for kSeed being distinct; more than two draws
  // give -1.
  std::vector<uint32_t> reference = ReferenceDraws(4);
  std::srand(kSeed);
  call();
  uint32_t next = static_cast<uint32_t>(RandomDraw());
  for (int used = 0; used < 3; ++used) {
    if (reference[used] == next) return used;
  }
  return -1;
}

TEST(KaldiMathTest, RandomIntDrawsAndResultsPerSpan) {
  struct Case {
    int32_t min, max;
    // One value needs no draw, spans up to 4096 take one, and 4097 is the first to take two. The
    // last case has the largest span accepted, 134209536.
    int draws;
  } cases[] = {{7, 7, 0}, {0, 4095, 1}, {-10, 10, 1}, {0, 4096, 2}, {0, 134209535, 2}};
  for (const Case& c : cases) {
    std::vector<uint32_t> d = ReferenceDraws(2);
    // Both ends belong to the range, so -10..10 has a span of 21. The two-draw sum reaches at most
    // 32767 * 32768 = 1073709056, which fits in 32 bits.
    uint32_t span = static_cast<uint32_t>(c.max - c.min + 1);
    int32_t expected = c.draws == 0   ? c.min
                       : c.draws == 1 ? c.min + static_cast<int32_t>(d[0] % span)
                                      : c.min + static_cast<int32_t>((d[0] + 32767 * d[1]) % span);
    std::srand(kSeed);
    EXPECT_EQ(RandomInt(c.min, c.max), expected) << c.min << ".." << c.max;
    EXPECT_EQ(DrawsUsed([&] { RandomInt(c.min, c.max); }), c.draws) << c.min << ".." << c.max;
  }
}

TEST(KaldiMathTest, RandomIntRefusesSpansBeyondTwoDraws) {
  // One value more than the largest span accepted above.
  EXPECT_EQ(tarvel::testing::ErrorOf([] { RandomInt(0, 134209536); }),
            "rand_int failed because we do not support such large random numbers. "
            "(Extend this function).");
  // Reversed bounds give a span of 0 and must throw rather than reach a division by it.
  EXPECT_THROW(RandomInt(5, 4), std::runtime_error);
}

TEST(KaldiMathTest, RandomIntStaysInRange) {
  std::srand(kSeed);
  for (int i = 0; i < 2000; ++i) {
    int32_t v = RandomInt(-3, 3);
    ASSERT_GE(v, -3);
    ASSERT_LE(v, 3);
  }
}

TEST(KaldiMathTest, WithProbabilityBranches) {
  EXPECT_EQ(DrawsUsed([] { EXPECT_FALSE(WithProbability(0)); }), 0);
  EXPECT_EQ(DrawsUsed([] { EXPECT_TRUE(WithProbability(1)); }), 0);
  std::vector<uint32_t> d = ReferenceDraws(1);
  // Seeding again is needed because ReferenceDraws has just consumed the first draw.
  std::srand(kSeed);
  EXPECT_EQ(WithProbability(0.5f), 32768 * 0.5f > d[0]);
  // 0.001 takes the rare branch: one draw, then another only below 255.
  EXPECT_EQ(DrawsUsed([] { WithProbability(0.001f); }), d[0] < 255 ? 2 : 1);
  std::srand(kSeed);
  int hits = 0;
  for (int i = 0; i < 20000; ++i) hits += WithProbability(0.25f);
  // The standard error here is sqrt(0.25 * 0.75 / 20000), about 0.003, so 0.02 allows more than
  // six of them.
  EXPECT_NEAR(hits / 20000.0, 0.25, 0.02);
}

TEST(KaldiMathTest, UniformPoissonAndPowerOfTwo) {
  std::vector<uint32_t> d = ReferenceDraws(1);
  std::srand(kSeed);
  // Adding 1 and dividing by 32769 keeps the result strictly between 0 and 1, from 1/32769 to
  // 32768/32769, so its logarithm is finite and below zero.
  EXPECT_FLOAT_EQ(RandomUniform(), static_cast<float>((d[0] + 1.0) / 32769));
  EXPECT_EQ(RandomPoisson(0), 0);
  // Means far apart from each other: a product of draws kept in single
  // precision stops near 104 whatever lambda is.
  struct Mean {
    float lambda;
    int draws;
    double tolerance;  // several standard errors
  };
  for (const Mean& m : {Mean{3.0f, 5000, 0.15}, Mean{200.0f, 2000, 1.6}, Mean{1000.0f, 500, 7.0}}) {
    double sum = 0;
    for (int i = 0; i < m.draws; ++i) sum += RandomPoisson(m.lambda);
    EXPECT_NEAR(sum / m.draws, m.lambda, m.tolerance) << "lambda " << m.lambda;
  }

  struct Case {
    // Powers of two map to themselves and 0 stays 0; 1 << 30 is the largest power of two that an
    // int32_t holds.
    int32_t n, expected;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 8}, {8, 8}, {1000, 1024}, {1 << 30, 1 << 30}};
  for (const Case& c : cases) EXPECT_EQ(RoundUpToPowerOfTwo(c.n), c.expected) << c.n;
}

// A sum of logarithms of draws never falls below -inf, and falls below
// -1e30 only after some 1e29 draws.
TEST(KaldiMathTest, RandomPoissonRefusesMeansItCannotCountAndIsQuickForLargeOnes) {
  tarvel::testing::HangWatchdog watchdog;
  // Negative infinity is refused, although the finite -5 below simply yields 0. Just the start of
  // the message is compared, leaving out how the value is printed.
  for (float lambda : {INFINITY, -INFINITY, NAN, 1e30f, 1.1e9f}) {
    EXPECT_NE(tarvel::testing::ErrorOf([&] {
                RandomPoisson(lambda);
              }).find("RandomPoisson called with lambda "),
              std::string::npos)
        << lambda;
  }
  EXPECT_EQ(RandomPoisson(-5), 0);
  std::srand(kSeed);
  // Mean and variance both equal lambda; 4000 counts each, tolerances of
  // about five standard errors.
  for (float lambda : {100.0f, 150.0f, 1e4f, 1e7f, kMaxPoissonLambda}) {
    constexpr int kCounts = 4000;
    double sum = 0;
    double sum_of_squares = 0;
    for (int i = 0; i < kCounts; ++i) {
      const double count = RandomPoisson(lambda);
      ASSERT_GE(count, 0);
      sum += count;
      sum_of_squares += count * count;
    }
    const double mean = sum / kCounts;
    // The sum of squares less sum * mean equals the summed squared deviations, so one pass is
    // enough without storing the counts.
    const double variance = (sum_of_squares - sum * mean) / (kCounts - 1);
    EXPECT_NEAR(mean, lambda, 5 * std::sqrt(lambda / kCounts)) << "lambda " << lambda;
    // Dividing by lambda makes one tolerance fit all means: 5 * sqrt(2 / 4000) is about 0.11.
    EXPECT_NEAR(variance / lambda, 1.0, 5 * std::sqrt(2.0 / kCounts)) << "lambda " << lambda;
  }
}

TEST(KaldiMathTest, ConstantsHoldTheirValues) {
  EXPECT_EQ(kMaxFloat, 3.4028235e38f);
  // std::isinf accepts both infinities, so the sign is tested separately.
  EXPECT_TRUE(kLogZeroDouble < 0 && std::isinf(kLogZeroDouble));
  EXPECT_NEAR(kMinLogDiffDouble, -36.04365, 1e-5);
  EXPECT_NEAR(kMinLogDiffFloat, -15.942385, 1e-5);
}

}  // namespace
}  // namespace kaldi
