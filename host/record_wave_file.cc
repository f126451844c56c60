/*
 * Builds a WAV file in memory, header and samples together, and writes it to a descriptor.
 * SaveRecordedWave opens the target and passes it to WriteWaveFile, which checks the sizes, fills
 * an image of exactly the computed length through LittleEndianWriter and writes it out.
 * WaveHeaderSize and the sequence of header fields must agree, because the writer does not check
 * bounds.
 */
#include "host/record_wave_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <new>
#include <vector>

#include "host/host_settings.h"

namespace tarvel {
namespace rux {

namespace {

class LittleEndianWriter {
 public:
  explicit LittleEndianWriter(char* out) : out_(out) {}
  void Bytes(const char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) *out_++ = bytes[i];
  }
  // Needs at least four characters and copies just those, without a terminator.
  void Text(const char* four) { Bytes(four, 4); }
  void U16(uint16_t value) { Unsigned(value, 2); }
  void U32(uint32_t value) { Unsigned(value, 4); }

 private:
  void Unsigned(uint32_t value, int size) {
    // Sends the lowest byte first whatever the machine's own order: 32000 (0x7D00) as four bytes
    // is 00 7D 00 00.
    for (int i = 0; i < size; ++i) *out_++ = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  char* out_;
};

}  // namespace

// For 16 kHz mono 16-bit, a frame is 1 * 16 / 8 = 2 bytes and a second 16000 * 2 = 32000 bytes.
WaveFormatEx MakeWaveFormat(const PcmFormat& format) {
  WaveFormatEx wave;
  wave.channels = static_cast<uint16_t>(format.channels);
  wave.samples_per_second = static_cast<uint32_t>(format.samples_per_second);
  wave.block_align = static_cast<uint16_t>(format.BytesPerFrame());
  wave.bytes_per_second = wave.samples_per_second * wave.block_align;
  wave.bits_per_sample = static_cast<uint16_t>(format.bits_per_sample);
  return wave;
}

// The 46 bytes are 12 for RIFF, size and WAVE, 8 for the "fmt " chunk's head, 18 for its fixed
// fields and 8 for the "data" head.
uint64_t WaveHeaderSize(const WaveFormatEx& format) { return 46 + format.extra.size(); }

bool WriteWaveFile(int fd, const char* data, uint64_t length, const WaveFormatEx& format) {
  const uint64_t header = WaveHeaderSize(format);
  const uint64_t total = header + length;
  // Comes before the narrowing casts below, which would silently cut larger values. With no extra
  // bytes the longest data that fits is 4294967257 bytes.
  if (format.extra.size() > std::numeric_limits<uint16_t>::max() ||
      total - 8 > std::numeric_limits<uint32_t>::max()) {
    std::printf("Unable to write wave file: %d\n", EFBIG);
    return false;
  }
  std::vector<char> image;
  try {
    image.resize(static_cast<size_t>(total));
  } catch (const std::bad_alloc&) {
    std::printf("Unable to allocate %llu bytes to hold output wave data\n",
                static_cast<unsigned long long>(total));
    return false;
  }
  const uint16_t extra_size = static_cast<uint16_t>(format.extra.size());
  LittleEndianWriter out(image.data());
  out.Text("RIFF");
  // The RIFF size leaves out its own 8-byte head: 3200 bytes of PCM make a file of 3246 and a
  // value of 3238 here.
  out.U32(static_cast<uint32_t>(total - 8));
  out.Text("WAVE");
  out.Text("fmt ");
  out.U32(18u + extra_size);
  out.U16(format.format_tag);
  out.U16(format.channels);
  out.U32(format.samples_per_second);
  out.U32(format.bytes_per_second);
  out.U16(format.block_align);
  out.U16(format.bits_per_sample);
  out.U16(extra_size);
  out.Bytes(format.extra.data(), extra_size);
  out.Text("data");
  out.U32(static_cast<uint32_t>(length));
  // An empty recording may pass a null pointer; the file is then just the header.
  if (length > 0) out.Bytes(data, static_cast<size_t>(length));

  size_t written = 0;
  // A write may take only part of the image, so the rest is offered again, and an interrupted call
  // is repeated. The descriptor stays open for the caller to close.
  while (written < image.size()) {
    ssize_t done = ::write(fd, image.data() + written, image.size() - written);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {
      std::printf("Unable to write wave file: %d\n", errno);
      return false;
    }
    if (done == 0) break;
    written += static_cast<size_t>(done);
  }
  if (written < image.size()) {
    std::printf("Failed to write entire wave file\n");
    return false;
  }
  return true;
}

void SaveRecordedWave(const char* data, uint64_t length, const WaveFormatEx& format) {
  const std::string path = g_config_path + "/RecordData.wav";
  // Opening truncates the file, so the previous recording is gone even if the writing then fails.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::printf("Unable to open output WAV file %s: %d\n", path.c_str(), errno);
    return;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (WriteWaveFile(fd, data, length, format)) {
    std::printf("Successfully wrote WAVE data to %s\n", path.c_str());
  } else {
    std::printf("Unable to write wave file\n");
  }
  ::close(fd);
  std::fflush(stdout);
}

}  // namespace rux
}  // namespace tarvel
