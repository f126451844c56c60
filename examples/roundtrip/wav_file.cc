/*
 * Stores PCM behind a 44-byte WAV header and reads it back. Both directions share the format
 * constants, so the reader accepts the layout the writer makes and refuses other rates, sample
 * widths or channel counts.
 */
#include "wav_file.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr uint32_t kSampleRate = 16000;
constexpr uint16_t kBitsPerSample = 16;
constexpr size_t kHeaderBytes = 44;

void PutLe(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Walks from the highest byte down: the bytes 80 3E give 0x3E80, which is 16000. The caller must
// make sure that `at + bytes` lies within `in`.
uint32_t GetLe(const std::string& in, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(in[at + i]);
  return value;
}

}  // namespace

bool WriteWav(const std::string& path, const std::string& pcm) {
  std::string header = "RIFF";
  // The RIFF size leaves out the 8 bytes up to its own end: 44 - 8 = 36, plus the audio.
  PutLe(&header, static_cast<uint32_t>(36 + pcm.size()), 4);
  header += "WAVEfmt ";
  PutLe(&header, 16, 4);
  PutLe(&header, 1, 2);  // PCM
  PutLe(&header, 1, 2);  // mono
  PutLe(&header, kSampleRate, 4);
  PutLe(&header, kSampleRate * kBitsPerSample / 8, 4);
  PutLe(&header, kBitsPerSample / 8, 2);
  PutLe(&header, kBitsPerSample, 2);
  header += "data";
  PutLe(&header, static_cast<uint32_t>(pcm.size()), 4);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << header << pcm;
  return static_cast<bool>(out.flush());
}

bool ReadWav(const std::string& path, std::string* pcm) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The length test comes first because the reads at fixed offsets need a full header.
  if (data.size() < kHeaderBytes || data.compare(0, 4, "RIFF") != 0 ||
      data.compare(8, 4, "WAVE") != 0 || GetLe(data, 22, 2) != 1 ||
      GetLe(data, 24, 4) != kSampleRate || GetLe(data, 34, 2) != kBitsPerSample) {
    return false;
  }
  // A size that runs past the end of the file is clipped by substr.
  size_t size = GetLe(data, 40, 4);
  *pcm = data.substr(kHeaderBytes, size);
  return true;
}
