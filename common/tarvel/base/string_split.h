#ifndef COMMON_TARVEL_BASE_STRING_SPLIT_H_
#define COMMON_TARVEL_BASE_STRING_SPLIT_H_

#include <set>
#include <string>
#include <vector>

#include "common/tarvel/base/string_piece.h"

namespace tarvel {

// Splitting: `delimiters` is a set of single bytes, any of which splits. The
// output is cleared first; a null output is a failed CHECK. With skip_empty
// false, "a,,b," gives a, "", b, "" and the empty text gives one empty piece.
void SplitString(const std::string& text, const std::string& delimiters, bool skip_empty,
                 std::vector<std::string>* output);
// The pieces view `text`, which must outlive them.
void SplitStringToPieces(StringPiece text, const std::string& delimiters, bool skip_empty,
                         std::vector<StringPiece>* output);
// Splits on one byte, dropping empty pieces.
void SplitStringByChar(const std::string& text, char delimiter, std::vector<std::string>* output);
void SplitStringToPiecesByChar(StringPiece text, char delimiter, std::vector<StringPiece>* output);
// Splits dropping empty pieces.
void SplitStringToVector(const std::string& text, const std::string& delimiters,
                         std::vector<std::string>* output);
void SplitStringToSet(const std::string& text, const std::string& delimiters,
                      std::set<std::string>* output);

// Joining: the elements with the separator between them; nothing gives "".
std::string JoinStrings(const std::vector<std::string>& parts, const std::string& separator);
std::string JoinStringsWithChar(std::vector<std::string> parts, char separator);
std::string JoinStringSet(const std::set<std::string>& parts, const std::string& separator);

// Sorts by bytes and drops duplicates.
void SortUnique(std::vector<std::string>* texts);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_STRING_SPLIT_H_
