/*
 * Cuts texts at delimiter bytes and joins lists of strings back into one. The split functions
 * share ForEachPiece, which scans from left to right and hands each piece as a view to a callback.
 * The callback decides whether the piece is copied into a string or stays a view of the text. The
 * join functions likewise share one template that works for vectors and sets.
 */
#include "common/tarvel/base/string_split.h"

#include <algorithm>

#include "common/tarvel/base/logging.h"

namespace tarvel {

namespace {

// Calls add(piece) for each piece of text between delimiters.
template <typename AddPiece>
void ForEachPiece(StringPiece text, const std::string& delimiters, bool skip_empty, AddPiece add) {
  uint64_t start = 0;
  while (true) {
    // After a trailing delimiter start equals the text size: the search finds nothing and substr
    // gives the final empty piece. Without a delimiter in the text, or with an empty delimiter
    // set, the whole text is one piece.
    uint64_t pos = text.find_first_of(delimiters, start);
    StringPiece piece =
        text.substr(start, pos == StringPiece::npos ? StringPiece::npos : pos - start);
    if (!(skip_empty && (piece.empty() || start >= text.size()))) add(piece);
    if (pos == StringPiece::npos) return;
    // Steps over one delimiter byte only, so two in a row enclose an empty piece: "a,,b" is read
    // from starts 0, 2 and 3 and gives "a", "" and "b".
    start = pos + 1;
  }
}

template <typename Container>
std::string Join(const Container& parts, const std::string& separator) {
  std::string joined;
  for (auto it = parts.begin(); it != parts.end(); ++it) {
    // Tests the position and not whether joined is empty, so an empty first element keeps its
    // separator: "" and "a" joined with "," give ",a".
    if (it != parts.begin()) joined += separator;
    joined += *it;
  }
  return joined;
}

}  // namespace

void SplitString(const std::string& text, const std::string& delimiters, bool skip_empty,
                 std::vector<std::string>* output) {
  CHECK(output != nullptr);
  // Happens before the text is read, so text must not be an element of output.
  output->clear();
  ForEachPiece(text, delimiters, skip_empty,
               [output](StringPiece piece) { output->push_back(piece.ToString()); });
}

void SplitStringToPieces(StringPiece text, const std::string& delimiters, bool skip_empty,
                         std::vector<StringPiece>* output) {
  CHECK(output != nullptr);
  output->clear();
  ForEachPiece(text, delimiters, skip_empty,
               [output](StringPiece piece) { output->push_back(piece); });
}

void SplitStringByChar(const std::string& text, char delimiter, std::vector<std::string>* output) {
  SplitString(text, std::string(1, delimiter), true, output);
}

void SplitStringToPiecesByChar(StringPiece text, char delimiter, std::vector<StringPiece>* output) {
  SplitStringToPieces(text, std::string(1, delimiter), true, output);
}

void SplitStringToVector(const std::string& text, const std::string& delimiters,
                         std::vector<std::string>* output) {
  SplitString(text, delimiters, true, output);
}

void SplitStringToSet(const std::string& text, const std::string& delimiters,
                      std::set<std::string>* output) {
  CHECK(output != nullptr);
  output->clear();
  // The set drops repeated pieces and orders them by bytes, so the order in the text is lost.
  ForEachPiece(text, delimiters, true,
               [output](StringPiece piece) { output->insert(piece.ToString()); });
}

std::string JoinStrings(const std::vector<std::string>& parts, const std::string& separator) {
  return Join(parts, separator);
}

std::string JoinStringsWithChar(std::vector<std::string> parts, char separator) {
  return Join(parts, std::string(1, separator));
}

std::string JoinStringSet(const std::set<std::string>& parts, const std::string& separator) {
  return Join(parts, separator);
}

void SortUnique(std::vector<std::string>* texts) {
  std::sort(texts->begin(), texts->end());
  // unique() only collapses equal neighbours, hence the sort before it, and leaves a tail that
  // erase() removes: b, a, b sorts to a, b, b and ends as a, b.
  texts->erase(std::unique(texts->begin(), texts->end()), texts->end());
}

}  // namespace tarvel
