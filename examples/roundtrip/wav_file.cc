/*
 * Writes and reads the one audio format the round trip uses, as WAV files. PutLe and GetLe convert
 * the little-endian numbers of the headers, and the same constants fill the header in WriteWav and
 * check it in ReadWav. The writer uses a fixed layout, while the reader walks the chunks and so
 * also takes files that carry extra ones.
 */
#include "wav_file.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace {

constexpr uint32_t kSampleRate = 16000;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint16_t kPcmFormat = 1;
constexpr char kNeeded[] = "16000 Hz, 1 channel, 16-bit PCM";

// Lowest byte first: 16000 is 0x3E80, so four bytes give 80 3E 00 00.
void PutLe(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The caller must have checked that at + bytes lies within `in`. The cast to uint8_t keeps a byte
// such as 0x80 from being sign-extended over the higher bytes.
uint32_t GetLe(const std::string& in, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(in[at + i]);
  return value;
}

}  // namespace

bool WriteWav(const std::string& path, const std::string& pcm) {
  std::string header = "RIFF";
  // The RIFF size leaves out its own tag and size field: 44 header bytes - 8 = 36.
  PutLe(&header, static_cast<uint32_t>(36 + pcm.size()), 4);
  header += "WAVEfmt ";
  PutLe(&header, 16, 4);
  PutLe(&header, kPcmFormat, 2);
  PutLe(&header, 1, 2);  // mono
  PutLe(&header, kSampleRate, 4);
  // Bytes per second, 32000; the next field is the bytes per frame, 2.
  PutLe(&header, kSampleRate * kBitsPerSample / 8, 4);
  PutLe(&header, kBitsPerSample / 8, 2);
  PutLe(&header, kBitsPerSample, 2);
  header += "data";
  PutLe(&header, static_cast<uint32_t>(pcm.size()), 4);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << header << pcm;
  // Flushing first brings out write errors still held back by the buffer; a failed open also ends
  // up as false here.
  return static_cast<bool>(out.flush());
}

// `pcm` is set only on success and `problem` only on failure.
bool ReadWav(const std::string& path, std::string* pcm, std::string* problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *problem = "cannot open " + path;
    return false;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < 12 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "WAVE") != 0) {
    *problem = path + " is not a WAV file; needs a WAV file of " + kNeeded;
    return false;
  }
  // The chunks: "fmt " describes the samples, "data" holds them; others
  // (such as "LIST") are skipped.
  bool have_format = false;
  // The loop condition guarantees a whole 8-byte chunk header, which the two reads below rely on.
  for (size_t at = 12; at + 8 <= data.size();) {
    const std::string id = data.substr(at, 4);
    const size_t size = GetLe(data, at + 4, 4);
    const size_t body = at + 8;
    if (id == "fmt " && size >= 16 && body + 16 <= data.size()) {
      const uint32_t format = GetLe(data, body, 2), channels = GetLe(data, body + 2, 2);
      const uint32_t rate = GetLe(data, body + 4, 4), bits = GetLe(data, body + 14, 2);
      if (format != kPcmFormat || channels != 1 || rate != kSampleRate || bits != kBitsPerSample) {
        *problem = path + " holds " + std::to_string(rate) + " Hz, " + std::to_string(channels) +
                   (channels == 1 ? " channel, " : " channels, ") + std::to_string(bits) + "-bit " +
                   (format == kPcmFormat ? "PCM" : "audio of format " + std::to_string(format)) +
                   "; needs " + kNeeded;
        return false;
      }
      have_format = true;
    } else if (id == "data") {
      // Samples ahead of their description cannot be checked, so the file is reported as having no
      // format chunk. Otherwise the length is cut to the bytes present, and a truncated file gives
      // what it has.
      if (!have_format) break;
      *pcm = data.substr(body, std::min(size, data.size() - body));
      return true;
    }
    // Chunks start at even offsets: one at 12 with size 5 has its body at 20, and the next starts
    // at 20 + 5 + 1 = 26.
    at = body + size + (size & 1);
  }
  *problem = path + " has no " + (have_format ? "data" : "format") +
             " chunk; needs a WAV file of " + kNeeded;
  return false;
}
