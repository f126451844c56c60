/*
 * Holds bytes in one malloc block between a read and a write offset; space already read is
 * reclaimed only when the buffer runs empty, and a failed growth keeps the old contents.
 */
#include "sdk/rux/utils/cache_buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/tarvel/base/logging.h"

namespace tarvel {
namespace rux {

CacheBuffer::CacheBuffer() : storage_(static_cast<char*>(std::malloc(kInitialCapacity))) {
  if (storage_ == nullptr) capacity_ = 0;
}

CacheBuffer::~CacheBuffer() { std::free(storage_); }

size_t CacheBuffer::Write(const void* bytes, size_t length) {
  if (length == 0) return write_offset_;
  const size_t limit = std::numeric_limits<size_t>::max();
  if (length > limit - write_offset_) {
    LOG(ERROR) << "Cannot realloc new buffer! size " << capacity_;
    return write_offset_;
  }
  const size_t needed = write_offset_ + length;
  if (needed > capacity_) {
    // Doubling stops at the first size that fits: 6 bytes held plus 20 written need 26, so 8
    // becomes 16, then 32. The cap at the limit keeps the doubling from overflowing.
    size_t grown = capacity_ == 0 ? kInitialCapacity : capacity_;
    while (grown < needed) grown = grown > limit / 2 ? limit : grown * 2;
    char* moved = static_cast<char*>(std::realloc(storage_, grown));
    if (moved == nullptr) {
      LOG(ERROR) << "Cannot realloc new buffer! size " << grown;
      return write_offset_;
    }
    // A failed realloc leaves the old block valid, so the pointer is replaced only here.
    storage_ = moved;
    capacity_ = grown;
  }
  std::memcpy(storage_ + write_offset_, bytes, length);
  write_offset_ = needed;
  return write_offset_;
}

void CacheBuffer::Consume(size_t n) {
  read_offset_ += n < Size() ? n : Size();
  if (read_offset_ == write_offset_) read_offset_ = write_offset_ = kBaseOffset;
}

}  // namespace rux
}  // namespace tarvel
