#include "common/tarvel/base/gunzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tarvel {

namespace {

constexpr int kGzipOnlyWindowBits = 31;

enum class Pass { kDone, kNeedsMoreRoom, kFailed };

// Inflates the whole input in one call into a buffer of `capacity` bytes.
Pass InflateOnce(const std::string& input, size_t capacity, std::string* output) {
  std::vector<unsigned char> buffer(capacity);
  z_stream stream = {};
  if (inflateInit2(&stream, kGzipOnlyWindowBits) != Z_OK) return Pass::kFailed;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = buffer.data();
  stream.avail_out = static_cast<uInt>(capacity);
  int status = inflate(&stream, Z_FINISH);
  Pass pass = Pass::kFailed;
  if (status == Z_STREAM_END) {
    output->assign(reinterpret_cast<const char*>(buffer.data()), stream.total_out);
    pass = Pass::kDone;
  } else if (status == Z_BUF_ERROR && stream.avail_out == 0 && stream.avail_in > 0) {
    // A gzip stream ends with its trailer, so input left over with the
    // buffer full means the content goes on. With all input consumed the
    // stream was cut short, and more room would not help.
    pass = Pass::kNeedsMoreRoom;
  }
  inflateEnd(&stream);
  return pass;
}

}  // namespace

int GunzipString(const std::string& input, std::string* output) {
  return GunzipString(input, output, kMaxGunzipSize);
}

int GunzipString(const std::string& input, std::string* output, size_t max_size) {
  if (input.empty() || input.size() > UINT32_MAX) return -1;
  max_size = std::min(max_size, kMaxGunzipSize);
  size_t capacity = std::max<size_t>(1, std::min(input.size(), max_size));
  while (true) {
    switch (InflateOnce(input, capacity, output)) {
      case Pass::kDone:
        return static_cast<int>(output->size());
      case Pass::kFailed:
        return -1;
      case Pass::kNeedsMoreRoom:
        if (capacity >= max_size) return -1;
        capacity = std::min(capacity * 2, max_size);
        break;
    }
  }
}

}  // namespace tarvel
