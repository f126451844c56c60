/*
 * Compresses and decompresses whole strings with zlib, in zlib or gzip framing. Each routine
 * initializes a stream, points it at the input and lets DrainInto call deflate or inflate through
 * a fixed buffer, then ends the stream to release its memory. The zlib pair feeds the input in
 * chunks, the gzip pair in one piece. Decompression succeeds only if zlib reported the end of the
 * stream.
 */
#include "common/tarvel/util/encode/zlib_util.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "common/tarvel/base/logging.h"

namespace tarvel {

namespace {

constexpr size_t kChunkSize = 16384;
// 15 is zlib's largest window, and adding 16 selects the gzip wrapper.
constexpr int kGzipWindowBits = 15 + 16;

// zlib's input pointer is not const by default, hence the cast; the library only reads through it.
Bytef* InputBytes(const std::string& input, size_t offset) {
  return reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + offset));
}

// Runs `step` into a fresh output buffer and appends what it produced, again
// while it fills the buffer. Stops early, answering false, when `step` asks.
template <typename Step>
bool DrainInto(z_stream* stream, std::string* output, Step step) {
  Bytef buffer[kChunkSize];
  do {
    stream->next_out = buffer;
    stream->avail_out = kChunkSize;
    if (!step()) return false;
    // A completely filled buffer may mean more output is waiting, so the loop calls again. If
    // nothing was left, that extra call appends zero bytes.
    output->append(reinterpret_cast<const char*>(buffer), kChunkSize - stream->avail_out);
  } while (stream->avail_out == 0);
  return true;
}

// Z_BUF_ERROR is left out because it only means no progress was possible, as when a chunk ran out
// just as the output buffer filled.
bool IsInflateFailure(int result) {
  return result == Z_STREAM_ERROR || result == Z_NEED_DICT || result == Z_DATA_ERROR ||
         result == Z_MEM_ERROR;
}

}  // namespace

bool ZlibCompress(const std::string& input, std::string* output) {
  z_stream stream{};
  if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) {
    LOG(ERROR) << "Compress init error!";
    return false;
  }
  size_t offset = 0;
  int flush = Z_NO_FLUSH;
  int result = Z_OK;
  // The body runs at least once, so empty input still reaches Z_FINISH and yields a valid empty
  // stream.
  while (flush != Z_FINISH) {
    const size_t length = std::min(kChunkSize, input.size() - offset);
    stream.next_in = InputBytes(input, offset);
    stream.avail_in = static_cast<uInt>(length);
    offset += length;
    // Only the last chunk finishes the stream: 20000 bytes go in as 16384 with Z_NO_FLUSH and 3616
    // with Z_FINISH.
    flush = offset == input.size() ? Z_FINISH : Z_NO_FLUSH;
    const bool ok = DrainInto(&stream, output, [&] {
      result = deflate(&stream, flush);
      return result != Z_STREAM_ERROR;
    });
    // Unread input would be lost when the next pass resets next_in, so it counts as failure.
    if (!ok || stream.avail_in != 0) {
      deflateEnd(&stream);
      return false;
    }
  }
  deflateEnd(&stream);
  return result == Z_STREAM_END || result == Z_OK;
}

bool ZlibUncompress(const std::string& input, std::string* output) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    LOG(ERROR) << "UnCompress init error!";
    return false;
  }
  size_t offset = 0;
  int result = Z_OK;
  // Empty input skips the loop with `result` still Z_OK, and the final test then answers false.
  while (result != Z_STREAM_END && offset < input.size()) {
    const size_t length = std::min(kChunkSize, input.size() - offset);
    stream.next_in = InputBytes(input, offset);
    stream.avail_in = static_cast<uInt>(length);
    offset += length;
    const bool ok = DrainInto(&stream, output, [&] {
      result = inflate(&stream, Z_NO_FLUSH);
      return !IsInflateFailure(result);
    });
    if (!ok) {
      inflateEnd(&stream);
      return false;
    }
  }
  inflateEnd(&stream);
  // Truncated input runs out before Z_STREAM_END and is reported as failure, though its decoded
  // part is already in `*output`.
  return result == Z_STREAM_END;
}

bool GzipCompress(const std::string& input, std::string* output, int level) {
  // The whole input goes in one call, whose count zlib keeps in 32 bits.
  if (input.size() > UINT_MAX) return false;
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  stream.next_in = InputBytes(input, 0);
  stream.avail_in = static_cast<uInt>(input.size());
  const bool ok =
      DrainInto(&stream, output, [&] { return deflate(&stream, Z_FINISH) != Z_STREAM_ERROR; });
  // deflateEnd reports an error when a stream is discarded before it was finished, so its result
  // is part of the answer.
  const bool ended = deflateEnd(&stream) == Z_OK;
  return ok && ended;
}

bool GzipUncompress(const std::string& input, std::string* output) {
  if (input.size() > UINT_MAX) return false;
  z_stream stream{};
  if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) return false;
  stream.next_in = InputBytes(input, 0);
  stream.avail_in = static_cast<uInt>(input.size());
  int result = Z_OK;
  const bool ok = DrainInto(&stream, output, [&] {
    result = inflate(&stream, Z_NO_FLUSH);
    return !IsInflateFailure(result);
  });
  // Ending comes before the results are combined, so the stream's memory is released even when
  // decoding failed.
  const bool ended = inflateEnd(&stream) == Z_OK;
  return ok && ended && result == Z_STREAM_END;
}

}  // namespace tarvel
