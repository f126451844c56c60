/*
 * Checks GunzipString against streams made by a reference compressor: the result is the content
 * size, or -1 with the output left untouched. Inputs range from small members to highly
 * compressible data that forces the output buffer to grow, followed by damaged or foreign streams.
 * The last tests probe the size cap from both sides, with the default and with a lower one.
 */
#include "common/tarvel/base/gunzip.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/zlib_reference.h"

namespace tarvel {
namespace {

using testing::kGzipWindowBits;
using testing::kZlibWindowBits;
using testing::ReferenceDeflate;

std::string Gzip(const std::string& content) { return ReferenceDeflate(content, kGzipWindowBits); }

// Text that compresses to a tenth to a twentieth of its size: words drawn at
// random from a small vocabulary.
std::string ModeratelyCompressible(size_t size) {
  // The fixed seed gives the same text on every run, so the compression ratio checked below does
  // not vary.
  static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta "};
  std::mt19937 random(7);
  std::string text;
  while (text.size() < size) text += kWords[random() % 4];
  // The last word may overshoot, so the text is cut to the exact size.
  text.resize(size);
  return text;
}

TEST(GunzipStringTest, DecompressesAGzipMember) {
  std::string content = "{\"status\":\"ok\",\"domain\":\"weather\"}";
  // The old text must be replaced, not appended to.
  std::string output = "replaced";
  EXPECT_EQ(GunzipString(Gzip(content), &output), static_cast<int>(content.size()));
  EXPECT_EQ(output, content);
}

TEST(GunzipStringTest, GrowsTheBufferForContentManyTimesTheInput) {
  std::string content = ModeratelyCompressible(200000);
  std::string compressed = Gzip(content);
  // Guards the test's premise: the content has to exceed eight times the input for the buffer
  // growth to be exercised.
  ASSERT_GT(content.size(), 8 * compressed.size());
  std::string output;
  EXPECT_EQ(GunzipString(compressed, &output), static_cast<int>(content.size()));
  EXPECT_EQ(output, content);

  // A run of zeros compresses far more strongly, and it also shows that null bytes do not end the
  // content.
  std::string zeros(10000000, '\0');
  EXPECT_EQ(GunzipString(Gzip(zeros), &output), static_cast<int>(zeros.size()));
  EXPECT_EQ(output, zeros);
}

TEST(GunzipStringTest, EmptyContentAndTrailingBytes) {
  std::string output = "replaced";
  // Empty content is a success with size 0, distinct from the failure value -1.
  EXPECT_EQ(GunzipString(Gzip(""), &output), 0);
  EXPECT_EQ(output, "");
  // Bytes after the end of the gzip member are ignored.
  EXPECT_EQ(GunzipString(Gzip("abc") + "junk", &output), 3);
  EXPECT_EQ(output, "abc");
}

TEST(GunzipStringTest, RefusesWhatIsNotACompleteGzipStream) {
  std::string content = ModeratelyCompressible(100000);
  std::string compressed = Gzip(content);
  std::string corrupt = compressed;
  // Two neighbouring bytes in the middle of the stream are altered, leaving header and trailer
  // intact.
  corrupt[corrupt.size() / 2] ^= 0x55;
  corrupt[corrupt.size() / 2 + 1] ^= 0x55;
  std::string bad_checksum = compressed;
  // The eight-byte trailer holds the checksum and then the length, four bytes each. The sixth byte
  // from the end thus belongs to the checksum, while the compressed data stays valid.
  bad_checksum[bad_checksum.size() - 6] ^= 0x01;
  const std::string inputs[] = {
      "",
      ReferenceDeflate(content, kZlibWindowBits),
      compressed.substr(0, compressed.size() / 2),
      compressed.substr(0, compressed.size() - 1),
      compressed.substr(0, compressed.size() - 8),  // no trailer
      Gzip(std::string(1000000, 'z')).substr(0, 100),
      corrupt,
      bad_checksum,
      "not gzip at all",
  };
  for (size_t i = 0; i < sizeof(inputs) / sizeof(inputs[0]); ++i) {
    // Set afresh for each input, so that every failure is checked for leaving the output alone.
    std::string output = "untouched";
    EXPECT_EQ(GunzipString(inputs[i], &output), -1) << "input " << i;
    EXPECT_EQ(output, "untouched") << "input " << i;
  }
}

TEST(GunzipStringTest, ContentUpToTheCapIsAccepted) {
  // The cap is inclusive: content of exactly this size passes, and one byte more is refused in the
  // next test.
  std::string content(kMaxGunzipSize, 'x');
  std::string output;
  EXPECT_EQ(GunzipString(Gzip(content), &output), static_cast<int>(kMaxGunzipSize));
  EXPECT_EQ(output.size(), kMaxGunzipSize);
}

TEST(GunzipStringTest, ContentBeyondTheCapIsRefused) {
  std::string compressed = Gzip(std::string(kMaxGunzipSize + 1, 'x'));
  std::string output = "untouched";
  EXPECT_EQ(GunzipString(compressed, &output), -1);
  EXPECT_EQ(output, "untouched");
}

TEST(GunzipStringTest, ALowerCapIsHeldToo) {
  constexpr size_t kCap = 4096;
  std::string output = "untouched";
  EXPECT_EQ(GunzipString(Gzip(std::string(kCap + 1, 'x')), &output, kCap), -1);
  EXPECT_EQ(output, "untouched");
  EXPECT_EQ(GunzipString(Gzip(std::string(kCap, 'x')), &output, kCap), static_cast<int>(kCap));
  // A cap of 0 still admits empty content.
  EXPECT_EQ(GunzipString(Gzip(""), &output, 0), 0);
}

}  // namespace
}  // namespace tarvel
