#include "sdk/rux/utils/wav_utils.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/small_file.h"

namespace tarvel {
namespace rux {
namespace {

// Bytes of 16 kHz mono 16-bit audio in one millisecond.
constexpr int64_t kBytesPerMs = 32;
// Where the format fields begin in the canonical header.
constexpr size_t kCanonicalFormatOffset = 20;
constexpr size_t kChunkHeaderSize = 8;
constexpr size_t kFormatFieldsSize = 16;

// Regular files only: a folder or a device is no audio.
bool ReadWhole(const std::string& path, std::string* bytes) {
  return ReadSmallFile(path, std::numeric_limits<uint64_t>::max(), bytes) == SmallFileRead::kOk;
}

uint32_t ReadLittleEndian(const std::string& bytes, size_t offset, size_t size) {
  uint32_t value = 0;
  for (size_t i = size; i > 0; --i) {
    value = (value << 8) | static_cast<uint8_t>(bytes[offset + i - 1]);
  }
  return value;
}

void AppendLittleEndian(uint32_t value, size_t size, std::vector<char>* bytes) {
  for (size_t i = 0; i < size; ++i) bytes->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void AppendText(const char* text, std::vector<char>* bytes) {
  bytes->insert(bytes->end(), text, text + std::strlen(text));
}

bool HasTextAt(const std::string& bytes, size_t offset, const char* text) {
  return bytes.compare(offset, 4, text) == 0;
}

// What a writer that finished leaves behind: the RIFF chunk's size is the
// rest of the file.
bool RiffSizeFitsTheFile(const std::string& bytes) {
  return ReadLittleEndian(bytes, 4, 4) == bytes.size() - kChunkHeaderSize;
}

// Where a WAV file keeps its format fields and its PCM.
struct WavLayout {
  size_t format_offset = kCanonicalFormatOffset;
  size_t pcm_offset = kWavHeaderSize;
  size_t pcm_size = 0;
};

// Walks the chunks of a RIFF/WAVE file to its "fmt " and "data" chunks, so
// that a longer format chunk or a chunk before the audio is not read as
// audio. Anything else, including chunks that never lead to "data", is read
// the canonical way: the fields at their fixed offsets, the PCM from byte 44
// to the end. The PCM never starts past the end of `bytes`.
WavLayout FindLayout(const std::string& bytes) {
  WavLayout canonical;
  canonical.pcm_offset = std::min(kWavHeaderSize, bytes.size());
  canonical.pcm_size = bytes.size() - canonical.pcm_offset;
  if (bytes.size() < 12 || !HasTextAt(bytes, 0, "RIFF") || !HasTextAt(bytes, 8, "WAVE")) {
    return canonical;
  }
  WavLayout found;
  bool has_format = false;
  size_t chunk = 12;
  while (bytes.size() - chunk >= kChunkHeaderSize) {
    const size_t body = chunk + kChunkHeaderSize;
    const size_t length = ReadLittleEndian(bytes, chunk + 4, 4);
    const size_t available = bytes.size() - body;
    if (HasTextAt(bytes, chunk, "fmt ") && length >= kFormatFieldsSize &&
        available >= kFormatFieldsSize) {
      found.format_offset = body;
      has_format = true;
    } else if (HasTextAt(bytes, chunk, "data")) {
      if (!has_format) return canonical;
      found.pcm_offset = body;
      // A writer that never went back to fill in the size leaves it 0, and
      // its RIFF size does not fit the file either; a finished file with a
      // RIFF size that fits and a data size of 0 holds no audio.
      const bool unfilled = length == 0 && !RiffSizeFitsTheFile(bytes);
      found.pcm_size = unfilled ? available : std::min(length, available);
      return found;
    }
    // Chunks are padded to an even length.
    const size_t padded = length + (length & 1);
    if (padded >= available) break;
    chunk = body + padded;
  }
  return canonical;
}

}  // namespace

double WavDurationMs(const std::string& path) {
  std::string bytes;
  if (!ReadWhole(path, &bytes)) {
    LOG(ERROR) << "Failed to read wav from path:" << path;
    return 0;
  }
  if (bytes.size() < kWavHeaderSize) return 0;
  const WavLayout layout = FindLayout(bytes);
  const uint64_t channels = ReadLittleEndian(bytes, layout.format_offset + 2, 2);
  const uint64_t sample_rate = ReadLittleEndian(bytes, layout.format_offset + 4, 4);
  const uint64_t bits_per_sample = ReadLittleEndian(bytes, layout.format_offset + 14, 2);
  const uint64_t bytes_per_second = sample_rate * channels * bits_per_sample / 8;
  if (bytes_per_second == 0) return 0;
  return static_cast<double>(layout.pcm_size) / bytes_per_second * 1000;
}

bool ReadWav(const std::string& path, std::vector<char>* pcm) {
  pcm->clear();
  std::string bytes;
  if (!ReadWhole(path, &bytes)) {
    LOG(ERROR) << "Failed to read wav from path: " << path;
    return false;
  }
  if (HasTextAt(bytes, 0, "RIFF")) {
    const WavLayout layout = FindLayout(bytes);
    pcm->assign(bytes.data() + layout.pcm_offset,
                bytes.data() + layout.pcm_offset + layout.pcm_size);
  } else {
    pcm->assign(bytes.begin(), bytes.end());
  }
  return true;
}

void PcmToWav(const std::vector<char>& pcm, std::vector<char>* wav, int channels, int sample_rate,
              int bits_per_sample) {
  const uint32_t byte_rate =
      static_cast<uint32_t>(static_cast<int64_t>(channels) * sample_rate * bits_per_sample / 8);
  const uint32_t block_align =
      sample_rate == 0 ? 0 : byte_rate / static_cast<uint32_t>(sample_rate);
  const uint32_t length = static_cast<uint32_t>(pcm.size());
  wav->clear();
  wav->reserve(kWavHeaderSize + pcm.size());
  AppendText("RIFF", wav);
  AppendLittleEndian(length + 36, 4, wav);
  AppendText("WAVE", wav);
  AppendText("fmt ", wav);
  AppendLittleEndian(16, 4, wav);
  AppendLittleEndian(1, 2, wav);
  AppendLittleEndian(static_cast<uint32_t>(channels), 2, wav);
  AppendLittleEndian(static_cast<uint32_t>(sample_rate), 4, wav);
  AppendLittleEndian(byte_rate, 4, wav);
  AppendLittleEndian(block_align, 2, wav);
  AppendLittleEndian(static_cast<uint32_t>(bits_per_sample), 2, wav);
  AppendText("data", wav);
  AppendLittleEndian(length, 4, wav);
  wav->insert(wav->end(), pcm.begin(), pcm.end());
}

WavFeeder::WavFeeder(int interval_ms, const std::string& path, Callback callback)
    : interval_ms_(interval_ms), callback_(std::move(callback)) {
  if (!ReadWav(path, &pcm_)) LOG(ERROR) << "ERROR: failed to parse audio file:" << path;
}

int WavFeeder::FeedInRealTime() {
  if (pcm_.empty() || !callback_) return 0;
  // With no time to pace by, a chunk of nothing would never end the feed.
  const size_t chunk =
      interval_ms_ > 0 ? static_cast<size_t>(interval_ms_ * kBytesPerMs) : pcm_.size();
  size_t fed = 0;
  for (size_t at = 0; at < pcm_.size(); at += chunk) {
    if (at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms_));
    const size_t size = std::min(chunk, pcm_.size() - at);
    callback_(pcm_.data() + at, size);
    fed += chunk;
  }
  return static_cast<int>(fed);
}

int WavFeeder::FeedAll() { return callback_ ? callback_(pcm_.data(), pcm_.size()) : 0; }

}  // namespace rux
}  // namespace tarvel
