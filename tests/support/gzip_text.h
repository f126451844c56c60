#ifndef TESTS_SUPPORT_GZIP_TEXT_H_
#define TESTS_SUPPORT_GZIP_TEXT_H_

#include <zlib.h>

#include <string>

namespace tarvel {
namespace testing {

// The text as one gzip member, as a server would compress it.
inline std::string GzipText(const std::string& text) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace testing
}  // namespace tarvel

#endif  // TESTS_SUPPORT_GZIP_TEXT_H_
