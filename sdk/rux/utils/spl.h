#ifndef SDK_RUX_UTILS_SPL_H_
#define SDK_RUX_UTILS_SPL_H_

#include <cstdint>

namespace tarvel {
namespace rux {

// The loudness of `count` bytes of 16-bit little-endian mono PCM starting at
// `offset`, from 0 (silence, or fewer than 2 bytes) to about 1 (full scale):
// the signal's variance in dB over the dB of full scale. A trailing odd byte
// is ignored.
float ComputeSoundLevel(const uint8_t* bytes, uint64_t offset, uint64_t count);

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_UTILS_SPL_H_
