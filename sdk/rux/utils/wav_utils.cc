#include "sdk/rux/utils/wav_utils.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include "common/tarvel/base/logging.h"

namespace tarvel {
namespace rux {
namespace {

// Bytes of 16 kHz mono 16-bit audio in one millisecond.
constexpr int64_t kBytesPerMs = 32;

bool ReadWhole(const std::string& path, std::vector<char>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

uint32_t ReadLittleEndian(const std::vector<char>& bytes, size_t offset, size_t size) {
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

}  // namespace

double WavDurationMs(const std::string& path) {
  std::vector<char> bytes;
  if (!ReadWhole(path, &bytes)) {
    LOG(ERROR) << "Failed to read wav from path:" << path;
    return 0;
  }
  if (bytes.size() < kWavHeaderSize) return 0;
  const uint64_t channels = ReadLittleEndian(bytes, 22, 2);
  const uint64_t sample_rate = ReadLittleEndian(bytes, 24, 4);
  const uint64_t bits_per_sample = ReadLittleEndian(bytes, 34, 2);
  const uint64_t bytes_per_second = sample_rate * channels * bits_per_sample / 8;
  if (bytes_per_second == 0) return 0;
  return static_cast<double>(bytes.size() - kWavHeaderSize) / bytes_per_second * 1000;
}

bool ReadWav(const std::string& path, std::vector<char>* pcm) {
  pcm->clear();
  std::vector<char> bytes;
  if (!ReadWhole(path, &bytes)) {
    LOG(ERROR) << "Failed to read wav from path: " << path;
    return false;
  }
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0) {
    if (bytes.size() > kWavHeaderSize) pcm->assign(bytes.begin() + kWavHeaderSize, bytes.end());
  } else {
    pcm->swap(bytes);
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
