#ifndef TESTS_SUPPORT_SYNTHETIC_SPEECH_H_
#define TESTS_SUPPORT_SYNTHETIC_SPEECH_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvel {
namespace testing {

// A two-pole resonator: one formant of the vocal tract.
class Resonator {
 public:
  Resonator(double frequency, double bandwidth, double sample_rate) {
    const double kPi = 3.14159265358979323846;
    double radius = std::exp(-kPi * bandwidth / sample_rate);
    a1_ = 2 * radius * std::cos(2 * kPi * frequency / sample_rate);
    a2_ = -radius * radius;
    gain_ = 1 - radius;
  }
  double Filter(double input) {
    double output = gain_ * input + a1_ * y1_ + a2_ * y2_;
    y2_ = y1_;
    y1_ = output;
    return output;
  }

 private:
  double a1_, a2_, gain_;
  double y1_ = 0, y2_ = 0;
};

// Deterministic speech-like 16-bit mono PCM: a glottal pulse train with a
// gliding pitch (110..170 Hz) through three vowel formants, shaped into
// syllables of about 250 ms with short pauses between them.
inline std::vector<int16_t> SyntheticSpeech(int sample_rate, double seconds) {
  const double kPi = 3.14159265358979323846;
  size_t count = static_cast<size_t>(seconds * sample_rate);
  std::vector<int16_t> pcm(count);
  Resonator f1(700, 130, sample_rate), f2(1220, 70, sample_rate), f3(2600, 160, sample_rate);
  double phase = 0;
  for (size_t i = 0; i < count; ++i) {
    double t = static_cast<double>(i) / sample_rate;
    double pitch = 140 + 30 * std::sin(2 * kPi * 0.7 * t);
    phase += pitch / sample_rate;
    double excitation = 0;
    if (phase >= 1) {
      phase -= 1;
      excitation = 1;
    }
    double syllable = std::sin(kPi * std::fmod(t, 0.3) / 0.25);
    double envelope = std::fmod(t, 0.3) < 0.25 ? syllable * syllable : 0;
    double voiced =
        f1.Filter(excitation) * 2.0 + f2.Filter(excitation) + f3.Filter(excitation) * 0.5;
    pcm[i] = static_cast<int16_t>(
        std::lround(std::fmax(-32767, std::fmin(32767, 60000 * envelope * voiced))));
  }
  return pcm;
}

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_SYNTHETIC_SPEECH_H_
