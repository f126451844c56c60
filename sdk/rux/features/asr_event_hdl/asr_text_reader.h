#ifndef SDK_RUX_FEATURES_ASR_EVENT_HDL_ASR_TEXT_READER_H_
#define SDK_RUX_FEATURES_ASR_EVENT_HDL_ASR_TEXT_READER_H_

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarvel {
namespace rux {

enum AsrTokenKind : int {
  kAsrTokenNone = 0,
  kAsrTokenNumber = 1,   // a run of the digits 0-9
  kAsrTokenOrdinal = 2,  // digits and one of "st", "nd", "rd", "th"
  kAsrTokenWord = 4,     // what the reader's word rule takes
  kAsrTokenOther = 5,    // a run of characters that are neither word characters nor digits
};

struct AsrToken {
  std::string text;
  int kind = kAsrTokenNone;
};

// Cuts a recognised text into tokens. Subclasses decide what a word is.
class AsrTextReader {
 public:
  // Malformed UTF-8 in `text` becomes U+FFFD characters.
  explicit AsrTextReader(const std::string& text);
  virtual ~AsrTextReader() = default;
  AsrTextReader(const AsrTextReader&) = delete;
  AsrTextReader& operator=(const AsrTextReader&) = delete;

  // False at the end of the text; otherwise the next token.
  bool Next(AsrToken* token);

 protected:
  virtual bool IsWordChar(int position) const = 0;
  // Reads the word that starts at the current position, a word character.
  virtual AsrToken ReadWord() = 0;

  bool AtEnd() const { return position_ >= static_cast<int>(code_points_.size()); }
  bool AtEnd(int position) const { return position >= static_cast<int>(code_points_.size()); }
  int CodePointAt(int position) const { return code_points_[static_cast<size_t>(position)]; }
  int position() const { return position_; }
  // The character at the position as UTF-8; the position moves past it.
  std::string ReadChar();
  bool IsLatinLetter(int position) const;
  bool IsDigit(int position) const;
  // `count` characters from the position as UTF-8; false when fewer remain.
  bool PeekText(int count, std::string* text) const;
  // PeekText, then the position moves past the characters it gave.
  bool TakeText(int count, std::string* text);

 private:
  AsrToken ReadNumber();
  AsrToken ReadOther();
  bool HasOrdinalSuffix() const;

  std::vector<int> code_points_;
  int position_ = 0;
};

// A reader for `language` (zh_cn, zh_hk, zh_tw, en_us: 0 to 3). Any other
// language is a fatal error.
std::unique_ptr<AsrTextReader> CreateAsrTextReader(const std::string& text, int language);

// The tokens of `text` joined again: punctuation, blanks and other runs are
// dropped; a single blank goes between a Latin word or ordinal and what follows
// when that is a number, a Latin word or an ordinal, and between a number and a
// following Latin word or ordinal.
std::string JoinAsrTokens(const std::string& text, int language);

// JoinAsrTokens of every text, in the set's order.
std::vector<std::string> JoinAsrTokensForAll(const std::set<std::string>& texts, int language);

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_FEATURES_ASR_EVENT_HDL_ASR_TEXT_READER_H_
