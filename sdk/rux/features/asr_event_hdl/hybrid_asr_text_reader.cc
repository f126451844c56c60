/*
 * Supplies the word rule for mixed Chinese and Latin text: an ideograph is a word by itself, while
 * Latin letters run on until another character stops them.
 */
#include "sdk/rux/features/asr_event_hdl/hybrid_asr_text_reader.h"

namespace tarvel {
namespace rux {

bool HybridAsrTextReader::IsWordChar(int position) const {
  return IsLatinLetter(position) || IsCjk(position);
}

AsrToken HybridAsrTextReader::ReadWord() {
  AsrToken token;
  token.kind = kAsrTokenWord;
  if (IsCjk(position())) {
    token.text = ReadChar();
    return token;
  }
  bool apostrophe_taken = false;
  token.text = ReadChar();
  while (!AtEnd()) {
    // A second apostrophe ends the word: "rock'n'roll" gives "rock'n", then the apostrophe as an
    // other token, then "roll".
    if (IsApostrophe(position()) && !apostrophe_taken) {
      apostrophe_taken = true;
    } else if (!IsLatinLetter(position())) {
      break;
    }
    token.text += ReadChar();
  }
  return token;
}

bool HybridAsrTextReader::IsCjk(int position) const {
  if (AtEnd(position)) return false;
  int code_point = CodePointAt(position);
  return code_point >= 0x4E00 && code_point <= 0x9FA5;
}

bool HybridAsrTextReader::IsApostrophe(int position) const {
  return !AtEnd(position) && CodePointAt(position) == '\'';
}

}  // namespace rux
}  // namespace tarvel
