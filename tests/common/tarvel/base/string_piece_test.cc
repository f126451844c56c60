/*
 * Checks a view of bytes owned elsewhere, with searches named like those of std::string. Positions
 * count from 0 and npos means not found. A default piece has a null pointer and no bytes, and the
 * tests pass it through copying, printing and searching like an empty text.
 */
#include "common/tarvel/base/string_piece.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace tarvel {
namespace {

constexpr uint64_t npos = StringPiece::npos;

TEST(StringPieceTest, ViewsWithoutCopying) {
  std::string text = "abc";
  StringPiece piece(text);
  EXPECT_EQ(piece.data(), text.data());
  EXPECT_EQ(piece.size(), 3u);
  EXPECT_FALSE(piece.empty());
  EXPECT_TRUE(StringPiece().empty());
  EXPECT_EQ(StringPiece().data(), nullptr);

  std::string copy = "old";
  piece.CopyToString(&copy);
  EXPECT_EQ(copy, "abc");
  // Copying from a null piece must clear the target, not leave abc in it; appending from one
  // changes nothing.
  StringPiece().CopyToString(&copy);
  EXPECT_EQ(copy, "");
  piece.AppendToString(&copy);
  StringPiece().AppendToString(&copy);
  EXPECT_EQ(copy, "abc");

  std::ostringstream out;
  // The length 3 carries the zero byte through; printing must not stop at it.
  out << StringPiece("a\0b", 3) << StringPiece();
  EXPECT_EQ(out.str(), std::string("a\0b", 3));
}

TEST(StringPieceTest, EqualityComparesBytes) {
  EXPECT_EQ(StringPiece("abc"), StringPiece(std::string("abc")));
  EXPECT_NE(StringPiece("abc"), StringPiece("ab"));
  EXPECT_NE(StringPiece("abc"), StringPiece("abd"));
  EXPECT_EQ(StringPiece(), StringPiece(""));
}

TEST(StringPieceTest, CopySubstrAndRemovePrefix) {
  StringPiece piece("abcdef");
  char buffer[8] = {};
  // Two bytes remain from position 4, so 2 of the 3 asked for are copied. Position 7 is past the
  // end of 6 and gives 0, where std::string::copy would throw.
  EXPECT_EQ(piece.copy(buffer, 3, 4), 2u);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(piece.copy(buffer, 3, 7), 0u);

  EXPECT_EQ(piece.substr(1, 3), StringPiece("bcd"));
  EXPECT_EQ(piece.substr(4), StringPiece("ef"));
  // A start past the end gives an empty piece; std::string::substr would throw.
  EXPECT_TRUE(StringPiece("abc").substr(5, 1).empty());
  EXPECT_EQ(piece.substr(2, npos), StringPiece("cdef"));

  // The return value is the length that is left, and removing more than that empties the piece.
  EXPECT_EQ(piece.remove_prefix(2), 4u);
  EXPECT_EQ(piece, StringPiece("cdef"));
  EXPECT_EQ(piece.remove_prefix(10), 0u);
  EXPECT_TRUE(piece.empty());
}

TEST(StringPieceTest, FindAndRfind) {
  StringPiece piece("abcabc");
  EXPECT_EQ(piece.find(StringPiece("bc")), 1u);
  EXPECT_EQ(piece.find(StringPiece("bc"), 2), 4u);
  EXPECT_EQ(piece.find(StringPiece("bcd")), npos);
  // An empty text is found at position 6, the length itself, but not at 7.
  EXPECT_EQ(piece.find(StringPiece(""), 6), 6u);
  EXPECT_EQ(piece.find(StringPiece(""), 7), npos);
  EXPECT_EQ(piece.find('c', 3), 5u);
  EXPECT_EQ(piece.find('c', 6), npos);
  EXPECT_EQ(piece.find('z'), npos);

  // For rfind the position is the highest start allowed: abc from 2 is found at 0, not 3. A
  // position beyond the end is cut down to it, so an empty text from 10 in abc gives 3.
  EXPECT_EQ(piece.rfind(StringPiece("abc")), 3u);
  EXPECT_EQ(piece.rfind(StringPiece("abc"), 2), 0u);
  EXPECT_EQ(piece.rfind(StringPiece("abcabcx")), npos);
  EXPECT_EQ(piece.rfind(StringPiece("x")), npos);
  EXPECT_EQ(StringPiece("abc").rfind(StringPiece(""), 10), 3u);
  EXPECT_EQ(StringPiece("abc").rfind(StringPiece(""), 1), 1u);
  EXPECT_EQ(piece.rfind('a'), 3u);
  EXPECT_EQ(piece.rfind('a', 2), 0u);
  EXPECT_EQ(piece.rfind('c', 1), npos);
  EXPECT_EQ(StringPiece().rfind('a'), npos);
  EXPECT_EQ(StringPiece().find(StringPiece("")), 0u);
}

TEST(StringPieceTest, SetSearches) {
  StringPiece piece("a,b;c");
  EXPECT_EQ(piece.find_first_of(StringPiece(";,")), 1u);
  EXPECT_EQ(piece.find_first_of(StringPiece(";,"), 2), 3u);
  EXPECT_EQ(piece.find_first_of(StringPiece(";")), 3u);
  EXPECT_EQ(piece.find_first_of(StringPiece("xy")), npos);
  EXPECT_EQ(piece.find_first_of(StringPiece("")), npos);
  EXPECT_EQ(StringPiece().find_first_of(StringPiece(",")), npos);

  EXPECT_EQ(piece.find_last_of(StringPiece(";,")), 3u);
  EXPECT_EQ(piece.find_last_of(StringPiece(";,"), 2), 1u);
  EXPECT_EQ(piece.find_last_of(StringPiece(","), 99), 1u);
  EXPECT_EQ(piece.find_last_of(StringPiece("")), npos);
  EXPECT_EQ(StringPiece().find_last_of(StringPiece(",;")), npos);

  EXPECT_EQ(piece.find_first_not_of(StringPiece("a,")), 2u);
  EXPECT_EQ(piece.find_first_not_of(StringPiece("a")), 1u);
  EXPECT_EQ(piece.find_first_not_of(StringPiece("abc,;")), npos);
  EXPECT_EQ(piece.find_first_not_of('a', 0), 1u);
  EXPECT_EQ(StringPiece("aaa").find_first_not_of('a'), npos);
  EXPECT_EQ(StringPiece().find_first_not_of('a'), npos);
  EXPECT_EQ(StringPiece().find_first_not_of(StringPiece("")), npos);

  EXPECT_EQ(piece.find_last_not_of(StringPiece("c;")), 2u);
  EXPECT_EQ(piece.find_last_not_of(StringPiece("c")), 3u);
  EXPECT_EQ(piece.find_last_not_of(StringPiece("abc,;")), npos);
  // No character is in an empty set, so the place where the backward search starts is the answer:
  // 2, or 4 when 99 is cut down to the last index.
  EXPECT_EQ(piece.find_last_not_of(StringPiece(""), 2), 2u);
  EXPECT_EQ(piece.find_last_not_of(StringPiece(""), 99), 4u);
  EXPECT_EQ(piece.find_last_not_of('c', 99), 3u);
  EXPECT_EQ(StringPiece().find_last_not_of(StringPiece("")), npos);
  EXPECT_EQ(StringPiece().find_last_not_of('c'), npos);
}

// The answer can thus lie before pos: 2 and 99 both give 0. A piece without bytes gives npos
// instead.
TEST(StringPieceTest, EmptySetForFirstNotOfAnswersZeroWhateverPos) {
  StringPiece piece("abc");
  EXPECT_EQ(piece.find_first_not_of(StringPiece(""), 2), 0u);
  EXPECT_EQ(piece.find_first_not_of(StringPiece(""), 99), 0u);
}

// Where char is signed, \xFF is negative and could not index a lookup table as it stands; as an
// unsigned byte it is 255.
TEST(StringPieceTest, SetSearchesTreatBytesAsUnsigned) {
  StringPiece piece("ab\xFF\x80");
  EXPECT_EQ(piece.find_first_of(StringPiece("\x80\xFF")), 2u);
  EXPECT_EQ(piece.find_last_not_of(StringPiece("\x80\xFF")), 1u);
}

}  // namespace
}  // namespace tarvel
