/*
 * Converts between UTF-8 bytes and code points. Decoding goes through DecodeWithin, which the
 * zero-terminated entry points call with an unlimited bound and the sized ones with the bytes that
 * remain. It reports at least one byte consumed, so the loops that count, search, split or collect
 * characters move forward even over malformed input. Encoding goes through EncodeUTF8Char, which
 * the string builders call with a four-byte scratch buffer.
 */
#include "common/tarvel/base/utf8.h"

#include <cstring>
#include <limits>

namespace tarvel {

namespace {

constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

// The bound is tested before the byte is read, so an index at or past `available` answers false
// without touching memory.
bool IsContinuationAt(const unsigned char* bytes, size_t available, size_t index) {
  return index < available && (bytes[index] & 0xC0) == 0x80;
}

// Decodes one character from at least one available byte. A zero byte is never
// a continuation byte, so with kUnbounded reading stops at the terminator.
int DecodeWithin(const char* text, size_t available, int* code_point) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  unsigned a = bytes[0];
  if (a < 0x80) {
    *code_point = static_cast<int>(a);
    return 1;
  }
  if (IsContinuationAt(bytes, available, 1)) {
    unsigned b = bytes[1] & 0x3F;
    // A lead of 0xE0 or more followed by just one continuation byte fails this test and the
    // two-byte test below, and so ends at the replacement result.
    if (a >= 0xE0 && IsContinuationAt(bytes, available, 2)) {
      unsigned c = bytes[2] & 0x3F;
      if (a >= 0xF0) {
        if (a < 0xF8 && IsContinuationAt(bytes, available, 3)) {
          unsigned value = (a & 0x07) << 18 | b << 12 | c << 6 | (bytes[3] & 0x3F);
          // Four-byte forms of smaller values are over-long: F0 80 80 80 gives 0 and falls through
          // to the replacement.
          if (value > 0xFFFF) {
            *code_point = static_cast<int>(value);
            return 4;
          }
        }
      } else {
        unsigned value = (a & 0x0F) << 12 | b << 6 | c;
        // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC and passes, while E0 80 80 gives 0 and is
        // refused as over-long.
        if (value >= 0x800) {
          *code_point = static_cast<int>(value);
          return 3;
        }
      }
    } else if (a >= 0xC0 && a < 0xE0) {
      unsigned value = (a & 0x1F) << 6 | b;
      // C0 80 would give 0, a second spelling of the zero character, so values below 0x80 are
      // refused here.
      if (value >= 0x80) {
        *code_point = static_cast<int>(value);
        return 2;
      }
    }
  }
  *code_point = kReplacementCharacter;
  // Skipping a single byte lets decoding resume at the very next one: E2 41 gives U+FFFD and then
  // 'A', which a longer skip would lose.
  return 1;
}

}  // namespace

int EncodeUTF8Char(char* output, uint32_t code_point) {
  uint32_t c = code_point;
  if (c < 0x80) {
    output[0] = static_cast<char>(c);
    return 1;
  }
  // For 0xE9 the lead is 0xC0 | 3 = C3 and the second byte is 0x80 | 0x29 = A9.
  if (c < 0x800) {
    output[0] = static_cast<char>(0xC0 | c >> 6);
    output[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  // The replacement must come before the width is chosen, so that it takes the three-byte path. A
  // negative int converted by a caller is also above the limit and ends up here.
  if (c > 0x10FFFF) c = kReplacementCharacter;
  if (c > 0xFFFF) {
    output[0] = static_cast<char>(0xF0 | c >> 18);
    output[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    output[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    output[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
  }
  output[0] = static_cast<char>(0xE0 | c >> 12);
  output[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
  output[2] = static_cast<char>(0x80 | (c & 0x3F));
  return 3;
}

int DecodeUTF8Char(int* code_point, const char* text) {
  return DecodeWithin(text, kUnbounded, code_point);
}

int UTF8EncodedLength(uint32_t code_point) {
  if (code_point < 0x80) return 1;
  if (code_point < 0x800) return 2;
  // Values above 0x10FFFF count as 3 because the encoder writes them as U+FFFD. These ranges must
  // change together with those in EncodeUTF8Char.
  if (code_point > 0xFFFF && code_point <= 0x10FFFF) return 4;
  return 3;
}

// Looks at the first byte alone, so true means enough bytes are present, not that they are well
// formed.
bool IsCompleteUTF8Char(const char* text, int length) {
  if (length <= 0) return false;
  unsigned char first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) return true;
  if (first < 0xE0) return length >= 2;
  if (first < 0xF0) return length >= 3;
  return length >= 4;
}

unsigned UTF8CharCount(const char* text) {
  unsigned count = 0;
  int code_point;
  for (const char* p = text; *p != '\0'; p += DecodeUTF8Char(&code_point, p)) ++count;
  return count;
}

const char* FindUTF8Char(const char* text, int code_point) {
  // Bytes below 0x80 do not occur inside a multi-byte character, so a plain byte search finds the
  // same place. Searching for 0 returns the address of the terminator, which the loop below would
  // not reach.
  if (code_point >= 0 && code_point < 0x80) return std::strchr(text, code_point);
  const char* p = text;
  while (*p != '\0') {
    int found;
    int consumed = DecodeUTF8Char(&found, p);
    // A search for U+FFFD also stops at the first malformed byte, since that decodes to the same
    // value.
    if (found == code_point) return p;
    p += consumed;
  }
  return nullptr;
}

bool UTF8ToCodePoints(const char* text, size_t length, std::vector<int>* code_points) {
  if (text == nullptr || code_points == nullptr) return false;
  code_points->clear();
  size_t position = 0;
  // The length alone ends this loop, so zero bytes inside the text become code points of value 0.
  while (position < length) {
    int code_point;
    position += static_cast<size_t>(DecodeWithin(text + position, length - position, &code_point));
    code_points->push_back(code_point);
  }
  return true;
}

bool UTF8ToCodePoints(const std::string& text, std::vector<int>* code_points) {
  return UTF8ToCodePoints(text.data(), text.size(), code_points);
}

bool SplitUTF8Chars(const std::string& text, std::vector<std::string>* chars) {
  if (chars == nullptr) return false;
  chars->clear();
  size_t position = 0;
  while (position < text.size() && text[position] != '\0') {
    int code_point;
    size_t consumed =
        static_cast<size_t>(DecodeWithin(&text[position], text.size() - position, &code_point));
    chars->emplace_back(text, position, consumed);
    position += consumed;
  }
  return true;
}

bool CodePointsToUTF8(std::vector<int>::const_iterator first, std::vector<int>::const_iterator last,
                      std::string* text) {
  if (first == last || text == nullptr) return false;
  std::string result;
  // Three bytes per code point is an estimate that four-byte characters can exceed; the string
  // then grows by itself.
  result.reserve(static_cast<size_t>(last - first) * 3);
  char bytes[4];
  for (auto it = first; it != last; ++it) {
    result.append(bytes, static_cast<size_t>(EncodeUTF8Char(bytes, static_cast<uint32_t>(*it))));
  }
  // The result is built aside and swapped in at the end, so `text` is replaced as a whole.
  text->swap(result);
  return true;
}

bool CodePointsToUTF8(const std::vector<int>& code_points, std::string* text) {
  return CodePointsToUTF8(code_points.begin(), code_points.end(), text);
}

int FirstCodePoint(const std::string& text) {
  int code_point;
  // The terminator behind c_str() gives the decoder its one required byte even when the text is
  // empty.
  DecodeUTF8Char(&code_point, text.c_str());
  return code_point;
}

std::string CodePointToUTF8(uint32_t code_point) {
  char bytes[4];
  // Both arguments are evaluated before the constructor reads `bytes`, so the encoder has filled
  // the buffer by then.
  return std::string(bytes, static_cast<size_t>(EncodeUTF8Char(bytes, code_point)));
}

}  // namespace tarvel
