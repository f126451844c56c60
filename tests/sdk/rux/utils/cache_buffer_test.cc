#include "sdk/rux/utils/cache_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvel {
namespace rux {
namespace {

std::string Held(const CacheBuffer& buffer) { return std::string(buffer.Data(), buffer.Size()); }

TEST(CacheBufferTest, GrowsByDoublingAndHandsBytesOutInOrder) {
  CacheBuffer buffer;
  EXPECT_EQ(8u, buffer.Capacity());
  EXPECT_EQ(0u, buffer.Size());
  EXPECT_EQ(5u, buffer.Write("hello", 5));
  EXPECT_EQ(8u, buffer.Capacity());
  EXPECT_EQ(12u, buffer.Write(" world!", 7));
  EXPECT_EQ(16u, buffer.Capacity());
  EXPECT_EQ(45u, buffer.Write(std::string(33, 'x').data(), 33));
  EXPECT_EQ(64u, buffer.Capacity());
  EXPECT_EQ("hello world!" + std::string(33, 'x'), Held(buffer));
  EXPECT_EQ(45u, buffer.Write("", 0));
}

TEST(CacheBufferTest, ConsumingCompactsOnlyWhenEmpty) {
  CacheBuffer buffer;
  buffer.Write("abcdef", 6);
  buffer.Consume(4);
  EXPECT_EQ("ef", Held(buffer));
  // The read offset stays where it is: 2 + 7 bytes do not fit in 8 from
  // offset 6, so the storage grows although only 9 bytes are held.
  EXPECT_EQ(13u, buffer.Write("ghijklm", 7));
  EXPECT_EQ(16u, buffer.Capacity());
  EXPECT_EQ("efghijklm", Held(buffer));
  buffer.Consume(100);  // more than held: empties it
  EXPECT_EQ(0u, buffer.Size());
  EXPECT_EQ(3u, buffer.Write("xyz", 3));  // back at the start
  EXPECT_EQ("xyz", Held(buffer));
  buffer.Clear();
  EXPECT_EQ(0u, buffer.Size());
  EXPECT_EQ(16u, buffer.Capacity());  // never shrinks
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
