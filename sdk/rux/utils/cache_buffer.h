#ifndef SDK_RUX_UTILS_CACHE_BUFFER_H_
#define SDK_RUX_UTILS_CACHE_BUFFER_H_

#include <cstddef>

namespace tarvel {
namespace rux {

// A growable byte FIFO. The storage doubles until the bytes fit and never
// shrinks; it is compacted only when the FIFO runs empty. Not locked.
class CacheBuffer {
 public:
  CacheBuffer();
  virtual ~CacheBuffer();
  CacheBuffer(const CacheBuffer&) = delete;
  CacheBuffer& operator=(const CacheBuffer&) = delete;

  // Appends the bytes and returns the new write offset. When the storage
  // cannot grow, logs an ERROR and drops the bytes, keeping what is held.
  size_t Write(const void* bytes, size_t length);
  // The oldest byte held.
  const char* Data() const { return storage_ + read_offset_; }
  size_t Size() const { return write_offset_ - read_offset_; }
  // Drops the n oldest bytes (all of them when fewer are held).
  void Consume(size_t n);
  void Clear() { Consume(Size()); }
  size_t Capacity() const { return capacity_; }

 private:
  static constexpr size_t kInitialCapacity = 8;
  static constexpr size_t kBaseOffset = 0;

  size_t capacity_ = kInitialCapacity;
  size_t read_offset_ = kBaseOffset;
  size_t write_offset_ = kBaseOffset;
  char* storage_;
};

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_UTILS_CACHE_BUFFER_H_
