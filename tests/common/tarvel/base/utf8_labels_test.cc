/*
 * Checks the conversion of one code point to UTF-8 and the splitting of text into one string per
 * character. Failures show up twice, as a return value and as one log record, so the error tests
 * capture stderr before the call and compare the record's text. Labels found before an error stay
 * in the output.
 */
#include "common/tarvel/base/utf8_labels.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/tarvel/base/hex_text.h"
#include "tests/support/log_capture.h"

namespace tarvel {
namespace {

using testing::RecordTexts;
using testing::StderrCapture;
using Texts = std::vector<std::string>;

// The encoder covers the full 31-bit range: five bytes carry 2 + 4*6 = 26 bits, up to 0x3FFFFFF,
// and six carry 1 + 5*6 = 31. Surrogates such as 0xD800 are encoded like other values.
TEST(LabelsToUTF8StringTest, EncodesOneToSixBytes) {
  EXPECT_EQ(LabelsToUTF8String(0x41), "A");
  EXPECT_EQ(LabelsToUTF8String(0), std::string(1, '\0'));
  EXPECT_EQ(LabelsToUTF8String(0x7FF), "\xDF\xBF");
  EXPECT_EQ(LabelsToUTF8String(0x20AC), "\xE2\x82\xAC");
  EXPECT_EQ(LabelsToUTF8String(0xD800), "\xED\xA0\x80");
  EXPECT_EQ(LabelsToUTF8String(0x10FFFF), "\xF4\x8F\xBF\xBF");
  EXPECT_EQ(LabelsToUTF8String(0x3FFFFFF), "\xFB\xBF\xBF\xBF\xBF");
  EXPECT_EQ(LabelsToUTF8String(0x7FFFFFFF), "\xFD\xBF\xBF\xBF\xBF\xBF");
}

TEST(LabelsToUTF8StringTest, NegativeCodePointIsAnError) {
  StderrCapture capture;
  EXPECT_EQ(LabelsToUTF8String(-3), "");
  EXPECT_EQ(RecordTexts(capture.Lines()), Texts{"LabelsToUTF8String: Invalid character found: -3"});
}

TEST(UTF8StringToLabelsTest, OneTextPerCharacterAppended) {
  Texts labels = {"kept"};
  // The literal is split because a hex escape takes in the hex digits that follow, and A is one.
  EXPECT_TRUE(
      UTF8StringToLabels("\xE4\xBD\xA0"
                         "A",
                         &labels));
  EXPECT_EQ(labels, (Texts{"kept", "\xE4\xBD\xA0", "A"}));
}

// Characters are decoded and encoded again, not copied: C0 81 is 0*64 + 1 = 1, and E0 81 81 is
// 1*64 + 1 = 65, the letter A.
TEST(UTF8StringToLabelsTest, OverlongFormsComeOutShortest) {
  Texts labels;
  EXPECT_TRUE(UTF8StringToLabels("\xC0\x81\xE0\x81\x81", &labels));
  EXPECT_EQ(labels, (Texts{"\x01", "A"}));
}

struct MalformedCase {
  std::string text;
  std::string record;
  // Labels expected in the output despite the failure.
  Texts kept;
};

// Prints hex because the text is not valid UTF-8.
void PrintTo(const MalformedCase& c, std::ostream* out) { *out << HexEncode(c.text); }

class MalformedUtf8Test : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedUtf8Test, StopsWithTheRecord) {
  const MalformedCase& c = GetParam();
  Texts labels;
  StderrCapture capture;
  EXPECT_FALSE(UTF8StringToLabels(c.text, &labels));
  EXPECT_EQ(RecordTexts(capture.Lines()), Texts{c.record});
  EXPECT_EQ(labels, c.kept);
}

// E4 announces three bytes. With two present the sequence is truncated; with "AB" behind it the
// length suffices, but A is not a continuation byte. The lone 80 comes after a good character, so
// "a" is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedUtf8Test,
    ::testing::Values(
        MalformedCase{"\xE4\xBD", "UTF8StringToLabels: truncated utf-8 byte sequence", {}},
        MalformedCase{"a\x80", "UTF8StringToLabels: continuation byte as lead byte", {"a"}},
        MalformedCase{"\xE4"
                      "AB",
                      "UTF8StringToLabels: missing/invalid continuation byte",
                      {}}));

}  // namespace
}  // namespace tarvel
