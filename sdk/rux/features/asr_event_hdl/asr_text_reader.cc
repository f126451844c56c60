/*
 * Cuts recognised text into tokens and joins them again with uniform spacing. The constructor
 * decodes the text once, and a single position then moves forward over the code points: Next picks
 * the reading method from the character there, and the subclass supplies what a word is.
 * JoinAsrTokens drives that loop and decides on blanks from the kind of the last token it kept.
 */
#include "sdk/rux/features/asr_event_hdl/asr_text_reader.h"

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/utf8.h"
#include "sdk/rux/features/asr_event_hdl/hybrid_asr_text_reader.h"
#include "sdk/rux/framework/language.h"

namespace tarvel {
namespace rux {

AsrTextReader::AsrTextReader(const std::string& text) { UTF8ToCodePoints(text, &code_points_); }

bool AsrTextReader::Next(AsrToken* token) {
  if (AtEnd()) return false;
  if (IsWordChar(position_)) {
    *token = ReadWord();
  } else if (IsDigit(position_)) {
    *token = ReadNumber();
  } else {
    *token = ReadOther();
  }
  return true;
}

std::string AsrTextReader::ReadChar() {
  std::string text = CodePointToUTF8(static_cast<uint32_t>(CodePointAt(position_)));
  ++position_;
  return text;
}

bool AsrTextReader::IsLatinLetter(int position) const {
  if (AtEnd(position)) return false;
  int code_point = CodePointAt(position);
  return (code_point >= 'A' && code_point <= 'Z') || (code_point >= 'a' && code_point <= 'z');
}

bool AsrTextReader::IsDigit(int position) const {
  if (AtEnd(position)) return false;
  int code_point = CodePointAt(position);
  return code_point >= '0' && code_point <= '9';
}

bool AsrTextReader::PeekText(int count, std::string* text) const {
  if (count <= 0 || static_cast<int>(code_points_.size()) - position_ < count) return false;
  auto first = code_points_.begin() + position_;
  return CodePointsToUTF8(first, first + count, text);
}

bool AsrTextReader::TakeText(int count, std::string* text) {
  if (!PeekText(count, text)) return false;
  position_ += count;
  return true;
}

AsrToken AsrTextReader::ReadNumber() {
  AsrToken token;
  token.kind = kAsrTokenNumber;
  while (!AtEnd()) {
    if (IsDigit(position_)) {
      token.text += ReadChar();
      continue;
    }
    std::string suffix;
    // HasOrdinalSuffix only looks ahead; TakeText moves the position. When the suffix is refused,
    // the letters stay unread and the following Next call starts at them.
    if (IsLatinLetter(position_) && HasOrdinalSuffix() && TakeText(2, &suffix)) {
      token.text += suffix;
      token.kind = kAsrTokenOrdinal;
    }
    break;
  }
  return token;
}

AsrToken AsrTextReader::ReadOther() {
  AsrToken token;
  token.kind = kAsrTokenOther;
  while (!AtEnd() && !IsWordChar(position_) && !IsDigit(position_)) token.text += ReadChar();
  return token;
}

bool AsrTextReader::HasOrdinalSuffix() const {
  // "21st" and "21st," are ordinals; "21stop" is a number and a word.
  if (IsLatinLetter(position_ + 2)) return false;
  std::string suffix;
  if (!PeekText(2, &suffix)) return false;
  // The match is case-sensitive and ignores the digits, so "21th" is an ordinal and "21ST" is not.
  return suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th";
}

std::unique_ptr<AsrTextReader> CreateAsrTextReader(const std::string& text, int language) {
  if (!IsKnownLanguage(static_cast<Language>(language))) {
    LOG(FATAL) << "[rux.AsrTextReader] "
               << "Unsupported lang:" << language << "("
               << LanguageName(static_cast<Language>(language)) << ")";
    return nullptr;
  }
  // Every known language gets the same reader; the language is checked but does not change how the
  // text is cut.
  return std::make_unique<HybridAsrTextReader>(text);
}

std::string JoinAsrTokens(const std::string& text, int language) {
  std::unique_ptr<AsrTextReader> reader = CreateAsrTextReader(text, language);
  std::string joined;
  if (reader == nullptr) return joined;
  bool after_word = false;    // the last token joined was a Latin word or an ordinal
  bool after_number = false;  // the last token joined was a plain number
  AsrToken token;
  while (reader->Next(&token)) {
    // Skipping leaves both flags as they were, so "new-york" still gets its blank and becomes "new
    // york".
    if (token.kind == kAsrTokenOther) continue;
    char first = token.text.empty() ? '\0' : token.text[0];
    // A CJK character starts with a UTF-8 byte outside both letter ranges, so it reaches the last
    // branch, which clears the flags and keeps blanks away from both its sides.
    bool latin = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    if (token.kind == kAsrTokenNumber) {
      // A number right after another number gets no blank: "track 12, 34" joins as "track 1234".
      if (after_word) joined += ' ';
      after_word = false;
      after_number = true;
    } else if (latin || token.kind == kAsrTokenOrdinal) {
      if (after_word || after_number) joined += ' ';
      after_word = true;
      after_number = false;
    } else {
      after_word = false;
      after_number = false;
    }
    joined += token.text;
  }
  return joined;
}

// Different texts can join to the same string, as "a b" and "a, b" do; both entries stay, so the
// result lines up with the set.
std::vector<std::string> JoinAsrTokensForAll(const std::set<std::string>& texts, int language) {
  std::vector<std::string> joined;
  joined.reserve(texts.size());
  for (const std::string& text : texts) joined.push_back(JoinAsrTokens(text, language));
  return joined;
}

}  // namespace rux
}  // namespace tarvel
