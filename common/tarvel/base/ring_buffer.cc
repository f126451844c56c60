/*
 * Keeps a byte queue in a circular array, where write_ marks the slot for the next byte and read_
 * the oldest stored one. The fill level is not stored but derived from the distance between the
 * two. Copies that cross the end of the storage are split in two, and a position that would reach
 * End() becomes the start instead.
 */
#include "common/tarvel/base/ring_buffer.h"

#include <algorithm>
#include <cstring>

namespace tarvel {

RingBuffer::RingBuffer(uint64_t capacity)
    : storage_(new char[capacity + 1]),
      write_(storage_.get()),
      read_(storage_.get()),
      size_(capacity + 1) {}

RingBuffer::~RingBuffer() = default;

void RingBuffer::Reset() {
  write_ = storage_.get();
  read_ = storage_.get();
}

uint64_t RingBuffer::FreeSpace() const {
  // The stored bytes wrap here. With 9 slots, write_ at 2 and read_ at 5, slots 2 to 4 are unused,
  // but one must stay free, leaving 2.
  if (write_ < read_) return static_cast<uint64_t>(read_ - write_) - 1;
  return Capacity() - static_cast<uint64_t>(write_ - read_);
}

char* RingBuffer::Next(char* position) const {
  ++position;
  return position == End() ? storage_.get() : position;
}

char* RingBuffer::Advance(char* position, uint64_t count) const {
  uint64_t to_end = static_cast<uint64_t>(End() - position);
  return count < to_end ? position + count : storage_.get() + (count - to_end);
}

void RingBuffer::Write(const void* bytes, uint64_t length) {
  if (length == 0) return;
  const uint64_t free_before = FreeSpace();
  const uint64_t total = length;
  const char* input = static_cast<const char*>(bytes);
  if (length > Capacity()) {
    // Only the last Capacity() bytes survive; skipping the rest leaves the
    // positions exactly where wrapping over the storage would.
    uint64_t skipped = length - Capacity();
    // Advance wraps at most once, hence the modulo. With 5 slots and 11 bytes written from slot 0,
    // 7 are skipped, so copying starts at slot 2 and write_ ends at slot 1.
    write_ = Advance(write_, skipped % size_);
    input += skipped;
    length = Capacity();
  }
  // At most Capacity() bytes now: one copy up to the end of the storage and
  // one from its start.
  uint64_t to_end = static_cast<uint64_t>(End() - write_);
  if (length < to_end) {
    std::memcpy(write_, input, length);
    write_ += length;
  } else {
    std::memcpy(write_, input, to_end);
    std::memcpy(storage_.get(), input + to_end, length - to_end);
    write_ = storage_.get() + (length - to_end);
  }
  // The write ran over old bytes, so the buffer is now full and the oldest survivor lies just past
  // the free slot. The test uses total because length may have been cut.
  if (total > free_before) read_ = Next(write_);
}

char* RingBuffer::CopyOut(char* from, char* output, uint64_t length) const {
  if (length == 0) return from;
  uint64_t to_end = static_cast<uint64_t>(End() - from);
  if (length < to_end) {
    std::memcpy(output, from, length);
    return from + length;
  }
  std::memcpy(output, from, to_end);
  std::memcpy(output + to_end, storage_.get(), length - to_end);
  return storage_.get() + (length - to_end);
}

uint64_t RingBuffer::Read(void* output, uint64_t length) {
  if (length > UsedSpace()) return 0;
  read_ = CopyOut(read_, static_cast<char*>(output), length);
  return length;
}

std::string RingBuffer::ReadAll() {
  std::string bytes = PeekAll();
  read_ = write_;
  return bytes;
}

std::string RingBuffer::PeekAll() const {
  std::string bytes(UsedSpace(), '\0');
  CopyOut(read_, &bytes[0], bytes.size());
  return bytes;
}

void RingBuffer::Skip(uint64_t count) {
  // This case also keeps the count passed to Advance below size_.
  if (count >= UsedSpace()) {
    read_ = write_;
    return;
  }
  read_ = Advance(read_, count);
}

}  // namespace tarvel
