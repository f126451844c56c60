/*
 * Checks a byte buffer of fixed capacity that drops its oldest bytes when written beyond it. Small
 * buffers pin down the edges one at a time; the last test then applies random operations to the
 * buffer and to a deque side by side and compares the two after each step. Read and ReadAll remove
 * what they return, while PeekAll leaves it in place.
 */
#include "common/tarvel/base/ring_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>

namespace tarvel {
namespace {

void WriteText(RingBuffer* buffer, const std::string& text) {
  buffer->Write(text.data(), text.size());
}

TEST(RingBufferTest, StartsEmpty) {
  RingBuffer buffer(4);
  EXPECT_EQ(buffer.Capacity(), 4u);
  EXPECT_EQ(buffer.FreeSpace(), 4u);
  EXPECT_EQ(buffer.UsedSpace(), 0u);
  EXPECT_TRUE(buffer.IsEmpty());
  EXPECT_FALSE(buffer.IsFull());
  EXPECT_EQ(buffer.ReadAll(), "");
}

// Read is all or nothing: asking for 4 bytes with 3 stored gives 0 and leaves the stored bytes for
// the next call.
TEST(RingBufferTest, ReadOfMoreThanStoredTakesNothing) {
  RingBuffer buffer(4);
  WriteText(&buffer, "abc");
  EXPECT_EQ(buffer.FreeSpace(), 1u);
  char out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(buffer.Read(out, 4), 0u);
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(buffer.UsedSpace(), 3u);
  EXPECT_EQ(buffer.Read(out, 3), 3u);
  EXPECT_EQ(std::string(out, 3), "abc");
  EXPECT_TRUE(buffer.IsEmpty());
}

// Writing abc and then def needs 6 places out of 4, so a and b are lost. A single write of 10
// bytes keeps its last 4, with or without bytes stored before it.
TEST(RingBufferTest, OverflowDropsOldestBytes) {
  struct Case {
    std::string first, second, kept;
  } cases[] = {
      {"abc", "def", "cdef"},        // free space was 1: the oldest two go
      {"", "0123456789", "6789"},    // one write longer than the capacity
      {"ab", "0123456789", "6789"},  // the same onto stored bytes
      {"", "wxyz", "wxyz"},          // exactly the capacity: nothing dropped
      {"a", "bcd", "abcd"},
  };
  for (const Case& c : cases) {
    RingBuffer buffer(4);
    WriteText(&buffer, c.first);
    WriteText(&buffer, c.second);
    EXPECT_EQ(buffer.IsFull(), c.kept.size() == 4) << c.first << "+" << c.second;
    // PeekAll comes first because ReadAll empties the buffer.
    EXPECT_EQ(buffer.PeekAll(), c.kept) << c.first << "+" << c.second;
    EXPECT_EQ(buffer.ReadAll(), c.kept) << c.first << "+" << c.second;
    EXPECT_TRUE(buffer.IsEmpty());
  }
}

TEST(RingBufferTest, WritesAndReadsAcrossTheEndKeepOrder) {
  RingBuffer buffer(5);
  char out[5];
  // Twelve rounds pass 48 bytes through room for five, and the first letter, a to l, tells one
  // round from the next.
  for (int round = 0; round < 12; ++round) {
    std::string block = std::string(1, static_cast<char>('a' + round)) + "123";
    WriteText(&buffer, block);
    ASSERT_EQ(buffer.Read(out, 4), 4u);
    ASSERT_EQ(std::string(out, 4), block) << round;
    ASSERT_TRUE(buffer.IsEmpty());
  }
}

TEST(RingBufferTest, SkipAndReset) {
  RingBuffer buffer(4);
  WriteText(&buffer, "abcd");
  buffer.Skip(1);
  EXPECT_EQ(buffer.PeekAll(), "bcd");
  // Skipping more than the 3 bytes left empties the buffer.
  buffer.Skip(10);
  EXPECT_TRUE(buffer.IsEmpty());
  WriteText(&buffer, "xy");
  buffer.Reset();
  EXPECT_TRUE(buffer.IsEmpty());
  WriteText(&buffer, "pq");
  EXPECT_EQ(buffer.ReadAll(), "pq");
}

TEST(RingBufferTest, NextWrapsAtEnd) {
  RingBuffer buffer(3);
  // Capacity 3 has four slots of storage, so the slot that follows the last one is End() - 4.
  char* last = buffer.End() - 1;
  EXPECT_EQ(buffer.Next(last), buffer.End() - 4);
  EXPECT_EQ(buffer.Next(last - 1), last);
}

// With no room the buffer is empty and full at once, and a write leaves nothing behind.
TEST(RingBufferTest, ZeroCapacityHoldsNothing) {
  RingBuffer buffer(0);
  WriteText(&buffer, "abc");
  EXPECT_TRUE(buffer.IsEmpty());
  EXPECT_TRUE(buffer.IsFull());
  EXPECT_EQ(buffer.ReadAll(), "");
}

// Random writes, reads, skips and peeks checked against a deque that keeps the
// most recent `capacity` bytes.
TEST(RingBufferTest, MatchesDequeModelOnRandomOperations) {
  // The fixed seed makes a failing step repeat on the next run.
  std::mt19937 random(20240611);
  for (uint64_t capacity : {1u, 7u, 64u, 640u}) {
    RingBuffer buffer(capacity);
    std::deque<char> model;
    // Wraps from 255 to 0, so neighbouring bytes always differ and a shifted byte shows.
    uint8_t next_byte = 0;
    for (int step = 0; step < 5000; ++step) {
      // Gives 0 to 2 * capacity + 2, so empty requests and ones beyond the capacity can both
      // occur; for capacity 1 that is 0 to 4.
      uint64_t length = random() % (2 * capacity + 3);
      switch (random() % 4) {
        case 0:
        case 1: {
          std::string bytes;
          for (uint64_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(next_byte++));
          WriteText(&buffer, bytes);
          model.insert(model.end(), bytes.begin(), bytes.end());
          while (model.size() > capacity) model.pop_front();
          break;
        }
        case 2: {
          std::string out(length, '\0');
          uint64_t got = buffer.Read(&out[0], length);
          if (length > model.size()) {
            ASSERT_EQ(got, 0u);
          } else {
            ASSERT_EQ(got, length);
            ASSERT_EQ(out, std::string(model.begin(), model.begin() + length));
            model.erase(model.begin(), model.begin() + length);
          }
          break;
        }
        default:
          buffer.Skip(length);
          // The limit keeps erase inside the model and mirrors Skip, which stops once the buffer
          // is empty.
          model.erase(model.begin(), model.begin() + std::min<uint64_t>(length, model.size()));
          break;
      }
      ASSERT_EQ(buffer.UsedSpace(), model.size()) << "capacity " << capacity << " step " << step;
      ASSERT_EQ(buffer.FreeSpace(), capacity - model.size());
      ASSERT_EQ(buffer.IsEmpty(), model.empty());
      ASSERT_EQ(buffer.IsFull(), model.size() == capacity);
      if (step % 16 == 0) {
        ASSERT_EQ(buffer.PeekAll(), std::string(model.begin(), model.end()));
      }
    }
    ASSERT_EQ(buffer.ReadAll(), std::string(model.begin(), model.end()));
  }
}

}  // namespace
}  // namespace tarvel
