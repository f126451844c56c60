#ifndef COMMON_TARVEL_BASE_STRING_PIECE_H_
#define COMMON_TARVEL_BASE_STRING_PIECE_H_

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

namespace tarvel {

// A view of bytes owned elsewhere; it never copies or terminates them, so the
// bytes must outlive it. Searches answer npos when nothing is found.
class StringPiece {
 public:
  static constexpr uint64_t npos = UINT64_MAX;

  StringPiece() : data_(nullptr), length_(0) {}
  StringPiece(const char* data, uint64_t length) : data_(data), length_(length) {}
  StringPiece(const char* text) : data_(text), length_(text == nullptr ? 0 : std::strlen(text)) {}
  StringPiece(const std::string& text) : data_(text.data()), length_(text.size()) {}

  const char* data() const { return data_; }
  uint64_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  char operator[](uint64_t i) const { return data_[i]; }

  void CopyToString(std::string* target) const;
  void AppendToString(std::string* target) const;
  std::string ToString() const { return empty() ? std::string() : std::string(data_, length_); }

  // Copies up to n bytes from pos into buffer and returns the count; a pos
  // past the end copies nothing.
  uint64_t copy(char* buffer, uint64_t n, uint64_t pos = 0) const;

  uint64_t find(StringPiece s, uint64_t pos = 0) const;
  uint64_t find(char c, uint64_t pos = 0) const;
  uint64_t rfind(StringPiece s, uint64_t pos = npos) const;
  uint64_t rfind(char c, uint64_t pos = npos) const;

  uint64_t find_first_of(StringPiece s, uint64_t pos = 0) const;
  // An empty set answers 0 whatever pos is.
  uint64_t find_first_not_of(StringPiece s, uint64_t pos = 0) const;
  uint64_t find_first_not_of(char c, uint64_t pos = 0) const;
  uint64_t find_last_of(StringPiece s, uint64_t pos = npos) const;
  uint64_t find_last_not_of(StringPiece s, uint64_t pos = npos) const;
  uint64_t find_last_not_of(char c, uint64_t pos = npos) const;

  // pos is clamped to the length and n to the bytes left.
  StringPiece substr(uint64_t pos, uint64_t n = npos) const;
  // Drops the first n bytes (at most all of them) and returns the new length.
  uint64_t remove_prefix(uint64_t n);

 private:
  const char* data_;
  uint64_t length_;
};

bool operator==(StringPiece a, StringPiece b);
inline bool operator!=(StringPiece a, StringPiece b) { return !(a == b); }
std::ostream& operator<<(std::ostream& out, StringPiece piece);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_STRING_PIECE_H_
