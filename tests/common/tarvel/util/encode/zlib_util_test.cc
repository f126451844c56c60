/*
 * Cross-checks the zlib and gzip helpers against zlib itself: the reference decodes what the
 * helpers compress, and the helpers decode what the reference compresses, so a mistake shared by
 * both directions of the helpers cannot cancel out. The helpers append to their output string,
 * which is why the round trips start from a prefix that must survive. The failure tests then feed
 * damaged streams, streams of the other format and streams with extra bytes behind them.
 */
#include "common/tarvel/util/encode/zlib_util.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/zlib_reference.h"

namespace tarvel {
namespace {

using testing::kGzipWindowBits;
using testing::kZlibWindowBits;
using testing::ReferenceDeflate;

// What zlib itself decodes; empty when that is not a whole stream.
std::string ReferenceInflate(const std::string& compressed, int window_bits) {
  std::string content;
  EXPECT_TRUE(testing::ReferenceInflate(compressed, window_bits, &content));
  return content;
}

// Random bytes do not shrink, so their compressed form spans several output
// buffers; repeated text shrinks, so its expansion does.
std::string Content(size_t size, bool random) {
  // Seeding with the size makes each run produce the same bytes for a given size, so a failure can
  // be repeated.
  std::mt19937 engine(static_cast<unsigned>(size));
  std::string text;
  text.reserve(size);
  while (text.size() < size) {
    text += random ? static_cast<char>(engine()) : "speech "[text.size() % 7];
  }
  return text;
}

class ZlibUtilTest : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(ZlibUtilTest, RoundTripsAndAgreesWithZlib) {
  const std::string content = Content(std::get<0>(GetParam()), std::get<1>(GetParam()));
  const std::string kPrefix = "kept:";

  std::string zlib = kPrefix;
  ASSERT_TRUE(ZlibCompress(content, &zlib));
  ASSERT_EQ(zlib.compare(0, kPrefix.size(), kPrefix), 0);
  // The prefix must go before decoding, since the reference expects the stream header at the first
  // byte.
  zlib.erase(0, kPrefix.size());
  EXPECT_EQ(ReferenceInflate(zlib, kZlibWindowBits), content);
  std::string back = kPrefix;
  ASSERT_TRUE(ZlibUncompress(zlib, &back));
  EXPECT_EQ(back, kPrefix + content);
  back = kPrefix;
  ASSERT_TRUE(ZlibUncompress(ReferenceDeflate(content, kZlibWindowBits), &back));
  EXPECT_EQ(back, kPrefix + content);

  // In zlib, -1 picks the default level, 0 stores without compressing and 9 compresses hardest;
  // each must still give a whole gzip stream.
  for (int level : {-1, 0, 9}) {
    std::string gzip = kPrefix;
    ASSERT_TRUE(GzipCompress(content, &gzip, level)) << level;
    gzip.erase(0, kPrefix.size());
    ASSERT_GE(gzip.size(), 2u);
    EXPECT_EQ(gzip.substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(ReferenceInflate(gzip, kGzipWindowBits), content);
  }
  back = kPrefix;
  ASSERT_TRUE(GzipUncompress(ReferenceDeflate(content, kGzipWindowBits), &back));
  EXPECT_EQ(back, kPrefix + content);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ZlibUtilTest,
                         ::testing::Combine(::testing::Values(0, 16384, 40000), ::testing::Bool()));

TEST(ZlibUtilFailureTest, RefusesTruncatedAndForeignStreams) {
  const std::string content = Content(40000, true);
  std::string zlib, gzip;
  ASSERT_TRUE(ZlibCompress(content, &zlib));
  ASSERT_TRUE(GzipCompress(content, &gzip, -1));

  std::string out;
  EXPECT_FALSE(ZlibUncompress(zlib.substr(0, zlib.size() / 2), &out));
  // Dropping one byte cuts only into the checksum at the end of the stream, so all the content is
  // decodable and the call must still fail.
  EXPECT_FALSE(ZlibUncompress(zlib.substr(0, zlib.size() - 1), &out));
  EXPECT_FALSE(ZlibUncompress("", &out));
  EXPECT_FALSE(ZlibUncompress("not compressed at all", &out));
  EXPECT_FALSE(ZlibUncompress(gzip, &out));

  for (const std::string& truncated :
       {gzip.substr(0, gzip.size() / 2), gzip.substr(0, gzip.size() - 1), std::string()}) {
    out.clear();
    EXPECT_FALSE(GzipUncompress(truncated, &out)) << truncated.size();
    // What could be decoded stays in the output, and it is a true prefix.
    EXPECT_EQ(content.compare(0, out.size(), out), 0);
  }
  EXPECT_FALSE(GzipUncompress(zlib, &out));
  std::string corrupt = gzip;
  // A gzip stream ends with four CRC bytes and four length bytes, so size() - 5 is the last CRC
  // byte. The data still inflates; only the check can catch the change.
  corrupt[corrupt.size() - 5] ^= 0x55;  // the stored CRC
  EXPECT_FALSE(GzipUncompress(corrupt, &out));
  // Levels end at 9, so 10 must be refused.
  EXPECT_FALSE(GzipCompress(content, &out, 10));
}

TEST(ZlibUtilFailureTest, IgnoresBytesAfterTheStream) {
  std::string zlib, gzip, out;
  ASSERT_TRUE(ZlibCompress("hello", &zlib));
  ASSERT_TRUE(GzipCompress("hello", &gzip, 6));
  ASSERT_TRUE(ZlibUncompress(zlib + "trailing", &out));
  EXPECT_EQ(out, "hello");
  out.clear();
  ASSERT_TRUE(GzipUncompress(gzip + "trailing", &out));
  EXPECT_EQ(out, "hello");
}

}  // namespace
}  // namespace tarvel
