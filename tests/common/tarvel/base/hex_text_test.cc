/*
 * Checks the exact text of HexEncode and HexDump, including the padding that keeps the columns of
 * a short dump line aligned.
 */
#include "common/tarvel/base/hex_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvel {
namespace {

std::string Blanks(size_t n) { return std::string(n, ' '); }

TEST(HexEncodeTest, UpperCaseHighNibbleFirst) {
  // The length is given explicitly because the data begins with a null byte.
  EXPECT_EQ(HexEncode(std::string("\x00\x0f\xa5\xff", 4)), "000FA5FF");
  EXPECT_EQ(HexEncode(""), "");
}

TEST(HexDumpTest, ShortLinePadsBothColumns) {
  const unsigned char bytes[] = {0x41, 0x00, 0x7F};
  // Three of sixteen bytes are present, so 13 are padded: three blanks each in the hex column and
  // one each in the text column. Unprintable bytes show as dots.
  EXPECT_EQ(HexDump(bytes, 3),
            "0000: 41 00 7F " + Blanks(13 * 3) + Blanks(3) + "A.." + Blanks(13) + "\n");
}

TEST(HexDumpTest, OneLinePerSixteenBytes) {
  std::string data = "0123456789abcdef~";
  std::string dump = HexDump(data.data(), data.size());
  EXPECT_EQ(dump,
            "0000: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66    0123456789abcdef\n"
            "0010: 7E " +
                Blanks(15 * 3) + Blanks(3) + "~" + Blanks(15) + "\n");
}

TEST(HexDumpTest, NothingToDump) {
  EXPECT_EQ(HexDump(nullptr, 4), "");
  EXPECT_EQ(HexDump("x", 0), "");
}

}  // namespace
}  // namespace tarvel
