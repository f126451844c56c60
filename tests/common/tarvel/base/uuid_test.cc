/*
 * Checks GUID formatting, the version and variant bits of new GUIDs, and the 32-character text
 * from CreateUuid. That text is a slice of the braced form, which appears only in the log, so the
 * last test captures stderr and rebuilds the expected result from the records. Standard output is
 * captured as well, to show that it stays empty.
 */
#include "common/tarvel/base/uuid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace tarvel {
namespace {

using testing::RecordTexts;
using testing::StderrCapture;
using Texts = std::vector<std::string>;

// "XXXX-XXXX-4XXX-VXXX-XXXXXXXXXXXX": X an upper-case hex digit, V one of 8 9 A B.
bool IsVersionFourUuid(const std::string& text) {
  // The groups 4-4-4-4-12 and four dashes make 32 characters, four digits fewer than the usual 36.
  const std::string shape = "XXXX-XXXX-4XXX-VXXX-XXXXXXXXXXXX";
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    char c = text[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    // X and V stand for classes of digits; other shape characters, the dashes and the 4, must
    // match exactly.
    bool ok = shape[i] == 'X'   ? hex
              : shape[i] == 'V' ? std::string("89AB").find(c) != std::string::npos
                                : c == shape[i];
    if (!ok) return false;
  }
  return true;
}

TEST(GuidTest, BracedTextIsUpperCaseCanonical) {
  Guid guid = {0x12349ABC, 0xDEF0, 0x1234, {0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34}};
  EXPECT_EQ(GuidToBracedText(guid), L"{12349ABC-DEF0-1234-5678-9ABCDEF01234}");
  // Small values show that fields are padded with zeros to full width.
  Guid small = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 0x5}};
  EXPECT_EQ(GuidToBracedText(small), L"{00000001-0002-0003-0000-000000000005}");
}

TEST(GuidTest, BytesCarryVersionFourAndTheVariant) {
  // Repeated because a single random GUID would carry these bits by chance once in 64 times.
  for (int i = 0; i < 50; ++i) {
    unsigned char bytes[16];
    EXPECT_EQ(NewGuidBytes(bytes), bytes);
    // Bytes 6 and 7 hold the third field, low byte first, so the version digit is the high half of
    // byte 7.
    EXPECT_EQ(bytes[7] >> 4, 4);  // the third field, stored little-endian
    // The top two bits are binary 10, which makes the fourth group begin with 8, 9, A or B.
    EXPECT_EQ(bytes[8] >> 6, 2);
  }
}

TEST(CreateUuidTest, GivesThirtyTwoCharactersOfANewVersionFourGuid) {
  StderrCapture capture;
  ::testing::internal::CaptureStdout();
  std::string first = CreateUuid();
  std::string printed = ::testing::internal::GetCapturedStdout();
  std::string second = CreateUuid();
  Texts texts = RecordTexts(capture.Lines());

  EXPECT_EQ(first.size(), 32u);
  EXPECT_TRUE(IsVersionFourUuid(first)) << first;
  EXPECT_TRUE(IsVersionFourUuid(second)) << second;
  EXPECT_NE(first, second);

  EXPECT_EQ(printed, "");  // the host's standard output is left alone
  // Two calls write four records each; the checks below use those of the first.
  ASSERT_EQ(texts.size(), 8u);
  ASSERT_EQ(texts[1].rfind("uuid 2: ", 0), 0u);
  // The prefix "uuid 2: " is 8 characters long, and what follows is 36 characters in braces.
  const std::string braced = texts[1].substr(8);
  ASSERT_EQ(braced.size(), 38u);
  // Skips the brace and the first four digits, then takes everything up to the closing brace at
  // index 37.
  EXPECT_EQ(braced.substr(5, 32), first);
  // The fields start at 1, 10 and 15, past the brace and the dashes. They are parsed as hex
  // because the first record prints them in decimal.
  unsigned long data1 = std::stoul(braced.substr(1, 8), nullptr, 16);
  unsigned long data2 = std::stoul(braced.substr(10, 4), nullptr, 16);
  unsigned long data3 = std::stoul(braced.substr(15, 4), nullptr, 16);
  EXPECT_EQ(texts[0], "uuid 1: " + std::to_string(data1) + " 2: " + std::to_string(data2) +
                          " 3: " + std::to_string(data3));
  EXPECT_EQ(texts[2], "uuid 3: " + braced);
  EXPECT_EQ(texts[3], "uuid 4: " + first);
}

}  // namespace
}  // namespace tarvel
