#ifndef HOST_RECORD_WAVE_FILE_H_
#define HOST_RECORD_WAVE_FILE_H_

#include <cstdint>
#include <string>

#include "host/pcm_device.h"

namespace tarvel {
namespace rux {

// A PCM format as the "fmt " chunk of the recorder's WAV file stores it; the
// chunk ends with the size of the extra bytes and the bytes themselves.
struct WaveFormatEx {
  uint16_t format_tag = 1;  // PCM
  uint16_t channels = 0;
  uint32_t samples_per_second = 0;
  uint32_t bytes_per_second = 0;
  uint16_t block_align = 0;
  uint16_t bits_per_sample = 0;
  std::string extra;
};

WaveFormatEx MakeWaveFormat(const PcmFormat& format);

// The size of the header before the PCM: 46 bytes plus the extra bytes.
uint64_t WaveHeaderSize(const WaveFormatEx& format);

// Writes the whole file image (header, then the data) to `fd`. False, with a
// message on standard output, when it could not be written whole, or when
// the data is too long for the 32-bit size fields.
bool WriteWaveFile(int fd, const char* data, uint64_t length, const WaveFormatEx& format);

// Writes "RecordData.wav" anew in the helpers' base directory.
void SaveRecordedWave(const char* data, uint64_t length, const WaveFormatEx& format);

}  // namespace rux
}  // namespace tarvel

#endif  // HOST_RECORD_WAVE_FILE_H_
