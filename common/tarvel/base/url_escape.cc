/*
 * Escapes and unescapes URL components. The string functions size a scratch buffer for the worst
 * case, let the buffer functions fill it and copy the result out by the returned length. That
 * length, not the terminating zero, marks the end, so a decoded zero byte survives.
 */
#include "common/tarvel/base/url_escape.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>

namespace tarvel {

namespace {

constexpr size_t kStackBufferSize = 64;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Short texts are escaped on the stack; longer ones take one heap block.
class ScratchBuffer {
 public:
  // Escaping asks for 3 * size + 3 bytes, so texts of up to 20 bytes (63) stay on the stack and 21
  // (66) go to the heap.
  explicit ScratchBuffer(size_t size) : data_(stack_) {
    if (size > kStackBufferSize) {
      heap_.reset(new char[size]);
      data_ = heap_.get();
    }
  }
  char* data() { return data_; }

 private:
  char stack_[kStackBufferSize];
  std::unique_ptr<char[]> heap_;
  char* data_;
};

bool IsKeptAsIs(unsigned char byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
      (byte >= '0' && byte <= '9')) {
    return true;
  }
  switch (byte) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
      return true;
    // "%" and "+" land here and are escaped as "%25" and "%2B", which lets decoding tell them from
    // its own markers.
    default:
      return false;
  }
}

int HexDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

}  // namespace

int HexPairValue(const char* digits) {
  int high = HexDigitValue(digits[0]);
  if (high < 0) return -1;
  int low = HexDigitValue(digits[1]);
  if (low < 0) return -1;
  return high * 16 + low;
}

int UrlEncodeBuffer(const char* source, char* output, int capacity) {
  if (capacity <= 0) return 0;
  int written = 0;
  // A step writes at most three bytes and begins at capacity - 5 at the latest, so it ends by
  // capacity - 2 and no escape is cut in half. A capacity of 8 takes "abcd" from "abcdef".
  for (const char* p = source; *p != '\0' && written < capacity - 4; ++p) {
    unsigned char byte = static_cast<unsigned char>(*p);
    if (byte == ' ') {
      output[written++] = '+';
    } else if (IsKeptAsIs(byte)) {
      output[written++] = static_cast<char>(byte);
    } else {
      output[written++] = '%';
      // The byte is unsigned, so the shift gives 0..15: 0xE9 becomes "%E9".
      output[written++] = kHexDigits[byte >> 4];
      output[written++] = kHexDigits[byte & 0x0F];
    }
  }
  output[written] = '\0';
  return written;
}

int UrlDecodeBuffer(const char* source, char* output) {
  int written = 0;
  const char* p = source;
  while (*p != '\0') {
    if (*p == '%') {
      // Reading stops at the terminating zero: in "%4" the second digit is the zero, so the value
      // is -1 and the result is "?4".
      int value = p[1] != '\0' ? HexPairValue(p + 1) : -1;
      if (value >= 0) {
        output[written++] = static_cast<char>(value);
        p += 3;
      } else {
        output[written++] = '?';
        ++p;
      }
    } else if (*p == '+') {
      output[written++] = ' ';
      ++p;
    } else {
      // Each step writes one byte and consumes one or three, so the output never grows longer than
      // the source.
      output[written++] = *p++;
    }
  }
  output[written] = '\0';
  return written;
}

std::string UrlEncodeComponent(const std::string& text) {
  // Even if every byte is escaped, at most 3 * size - 3 bytes are written before the last one,
  // below the loop's limit of 3 * size - 1, so nothing is cut off.
  size_t capacity = 3 * text.size() + 3;
  ScratchBuffer buffer(capacity);
  int length = UrlEncodeBuffer(text.c_str(), buffer.data(),
                               static_cast<int>(std::min<size_t>(capacity, INT_MAX)));
  return std::string(buffer.data(), static_cast<size_t>(length));
}

std::string UrlDecodeComponent(const std::string& text) {
  size_t percents = static_cast<size_t>(std::count(text.begin(), text.end(), '%'));
  ScratchBuffer buffer(text.size() + 2 * percents + 10);
  int length = UrlDecodeBuffer(text.c_str(), buffer.data());
  return std::string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace tarvel
