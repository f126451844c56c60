#ifndef COMMON_TARVEL_BASE_RING_BUFFER_H_
#define COMMON_TARVEL_BASE_RING_BUFFER_H_

#include <cstdint>
#include <memory>
#include <string>

namespace tarvel {

// A fixed-capacity byte FIFO that never refuses a write: when more bytes
// arrive than there is room for, the oldest are dropped. One slot of the
// storage always stays free, so equal positions mean empty. Not locked; one
// thread at a time.
class RingBuffer {
 public:
  explicit RingBuffer(uint64_t capacity);
  ~RingBuffer();
  RingBuffer(const RingBuffer&) = delete;
  RingBuffer& operator=(const RingBuffer&) = delete;

  void Reset();
  uint64_t Capacity() const { return size_ - 1; }
  uint64_t FreeSpace() const;
  uint64_t UsedSpace() const { return Capacity() - FreeSpace(); }
  bool IsEmpty() const { return FreeSpace() == Capacity(); }
  bool IsFull() const { return FreeSpace() == 0; }

  // Stores all `length` bytes; past the free space the oldest bytes go, and a
  // write longer than the capacity keeps only its last Capacity() bytes.
  void Write(const void* bytes, uint64_t length);
  // Moves the `length` oldest bytes into `output` and returns `length`; when
  // fewer are stored, returns 0 and takes nothing.
  uint64_t Read(void* output, uint64_t length);
  // All stored bytes, oldest first; ReadAll also empties the buffer.
  std::string ReadAll();
  std::string PeekAll() const;
  // Drops the `count` oldest bytes, or all of them when fewer are stored.
  void Skip(uint64_t count);

  // Just past the storage.
  char* End() const { return storage_.get() + size_; }
  // The position after `position`, wrapping to the start.
  char* Next(char* position) const;

 private:
  // Copies `length` stored bytes from `from` into `output` and returns the
  // position after them.
  char* CopyOut(char* from, char* output, uint64_t length) const;
  // Moves `position` forward by `count` bytes (count < size_), wrapping.
  char* Advance(char* position, uint64_t count) const;

  std::unique_ptr<char[]> storage_;
  char* write_;
  char* read_;
  uint64_t size_;
};

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_RING_BUFFER_H_
