/*
 * Compares SHA-1 digests, written as upper-case hex, with known values.
 */
#include "common/tarvel/base/sha1.h"

#include <gtest/gtest.h>

#include "common/tarvel/base/hex_text.h"

namespace tarvel {
namespace {

// The third input has 56 bytes, so its padding needs a second 64-byte block; the million bytes run
// through many blocks.
TEST(Sha1Test, DigestsTheStandardVectors) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexEncode(Sha1Digest(c.input)), c.digest);
}

}  // namespace
}  // namespace tarvel
