/*
 * Compresses in a single deflate call and expands in pieces of up to 4096 bytes; compression
 * failures throw, expansion failures return false.
 */
#include "tests/support/zlib_reference.h"

#include <zlib.h>

#include <stdexcept>

namespace tarvel {
namespace testing {

namespace {

// zlib declares next_in without const by default, though it only reads the input.
Bytef* Bytes(const std::string& text) {
  return reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
}

}  // namespace

std::string ReferenceDeflate(const std::string& content, int window_bits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound gives the worst case for these settings, so one Z_FINISH call can end the stream;
  // total_out then trims the surplus.
  std::string out(deflateBound(&stream, content.size()), '\0');
  stream.next_in = Bytes(content);
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

bool ReferenceInflate(const std::string& compressed, int window_bits, std::string* content) {
  z_stream stream{};
  if (inflateInit2(&stream, window_bits) != Z_OK) return false;
  stream.next_in = Bytes(compressed);
  stream.avail_in = static_cast<uInt>(compressed.size());
  content->clear();
  int result = Z_OK;
  char buffer[4096];
  // Z_OK means more may follow: 10000 bytes arrive as 4096, 4096 and 1808. Truncated input ends
  // the loop with Z_BUF_ERROR once no progress is possible, leaving what was decoded in *content.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof(buffer);
    result = inflate(&stream, Z_NO_FLUSH);
    content->append(buffer, sizeof(buffer) - stream.avail_out);
  }
  inflateEnd(&stream);
  return result == Z_STREAM_END;
}

}  // namespace testing
}  // namespace tarvel
