/*
 * Copies, searches, narrows and compares byte views without owning the bytes. Set searches with a
 * single member go to the one-byte searches, while larger sets first fill a ByteSet, so that each
 * byte of the text costs one table lookup. Backward searches clamp the start to the last position
 * that can match and count down from there. Lengths are checked before the pointer is used,
 * because an empty piece may hold a null pointer.
 */
#include "common/tarvel/base/string_piece.h"

#include <algorithm>

namespace tarvel {

namespace {

// Membership table of a set of bytes, built once per search.
class ByteSet {
 public:
  explicit ByteSet(StringPiece members) {
    std::memset(member_, 0, sizeof(member_));
    for (uint64_t i = 0; i < members.size(); ++i) {
      // The cast keeps the index in 0..255: where char is signed, byte 0xFF would otherwise index
      // slot -1.
      member_[static_cast<unsigned char>(members[i])] = true;
    }
  }
  bool Contains(char c) const { return member_[static_cast<unsigned char>(c)]; }

 private:
  bool member_[256];
};

}  // namespace

// ToString() makes its own copy first, so the piece may view the bytes of target itself.
void StringPiece::CopyToString(std::string* target) const { target->assign(ToString()); }

void StringPiece::AppendToString(std::string* target) const {
  if (!empty()) target->append(data_, length_);
}

uint64_t StringPiece::copy(char* buffer, uint64_t n, uint64_t pos) const {
  if (pos >= length_) return 0;
  // The check above guarantees pos < length_, so the subtraction cannot wrap. No terminating zero
  // is added to the buffer.
  uint64_t count = std::min(n, length_ - pos);
  std::memcpy(buffer, data_ + pos, count);
  return count;
}

uint64_t StringPiece::find(StringPiece s, uint64_t pos) const {
  if (pos > length_) return npos;
  // An empty s matches right at pos, even when pos equals the length.
  if (s.empty()) return pos;
  // Compares against the bytes left instead of adding pos and s.size(), a sum that could wrap for
  // huge values.
  if (s.size() > length_ - pos) return npos;
  const char* end = data_ + length_;
  const char* found = std::search(data_ + pos, end, s.data(), s.data() + s.size());
  return found == end ? npos : static_cast<uint64_t>(found - data_);
}

uint64_t StringPiece::find(char c, uint64_t pos) const {
  if (pos >= length_) return npos;
  const void* found = std::memchr(data_ + pos, c, length_ - pos);
  return found == nullptr ? npos : static_cast<uint64_t>(static_cast<const char*>(found) - data_);
}

uint64_t StringPiece::rfind(StringPiece s, uint64_t pos) const {
  if (length_ < s.size()) return npos;
  // An empty s matches at the end too, so the answer may be length_ itself, one past the last
  // byte.
  if (s.empty()) return std::min(length_, pos);
  // Starts one too high and decrements inside the test, so index 0 is still tried and the unsigned
  // counter ends the loop cleanly. For "ab" in "abcab" the bound is min(npos, 3) + 1 = 4, and the
  // first i tried is 3, which matches.
  for (uint64_t i = std::min(pos, length_ - s.size()) + 1; i-- > 0;) {
    if (std::memcmp(data_ + i, s.data(), s.size()) == 0) return i;
  }
  return npos;
}

uint64_t StringPiece::rfind(char c, uint64_t pos) const {
  if (empty()) return npos;
  // length_ - 1 relies on the empty check above; on an empty piece it would wrap to the largest
  // value.
  for (uint64_t i = std::min(pos, length_ - 1) + 1; i-- > 0;) {
    if (data_[i] == c) return i;
  }
  return npos;
}

uint64_t StringPiece::find_first_of(StringPiece s, uint64_t pos) const {
  if (empty() || s.empty()) return npos;
  if (s.size() == 1) return find(s[0], pos);
  ByteSet set(s);
  for (uint64_t i = pos; i < length_; ++i) {
    if (set.Contains(data_[i])) return i;
  }
  return npos;
}

uint64_t StringPiece::find_first_not_of(StringPiece s, uint64_t pos) const {
  if (empty()) return npos;
  if (s.empty()) return 0;
  if (s.size() == 1) return find_first_not_of(s[0], pos);
  ByteSet set(s);
  for (uint64_t i = pos; i < length_; ++i) {
    if (!set.Contains(data_[i])) return i;
  }
  return npos;
}

uint64_t StringPiece::find_first_not_of(char c, uint64_t pos) const {
  if (empty()) return npos;
  for (uint64_t i = pos; i < length_; ++i) {
    if (data_[i] != c) return i;
  }
  return npos;
}

uint64_t StringPiece::find_last_of(StringPiece s, uint64_t pos) const {
  if (empty() || s.empty()) return npos;
  if (s.size() == 1) return rfind(s[0], pos);
  ByteSet set(s);
  for (uint64_t i = std::min(pos, length_ - 1) + 1; i-- > 0;) {
    if (set.Contains(data_[i])) return i;
  }
  return npos;
}

uint64_t StringPiece::find_last_not_of(StringPiece s, uint64_t pos) const {
  if (empty()) return npos;
  // No byte belongs to an empty set, so the last byte at or before pos is the answer.
  if (s.empty()) return std::min(pos, length_ - 1);
  if (s.size() == 1) return find_last_not_of(s[0], pos);
  ByteSet set(s);
  for (uint64_t i = std::min(pos, length_ - 1) + 1; i-- > 0;) {
    if (!set.Contains(data_[i])) return i;
  }
  return npos;
}

uint64_t StringPiece::find_last_not_of(char c, uint64_t pos) const {
  if (empty()) return npos;
  for (uint64_t i = std::min(pos, length_ - 1) + 1; i-- > 0;) {
    if (data_[i] != c) return i;
  }
  return npos;
}

StringPiece StringPiece::substr(uint64_t pos, uint64_t n) const {
  pos = std::min(pos, length_);
  // pos has to be clamped first, or length_ - pos could wrap. On "hello", substr(3, 10) gives n =
  // min(10, 2) = 2, which is "lo".
  n = std::min(n, length_ - pos);
  return StringPiece(data_ == nullptr ? nullptr : data_ + pos, n);
}

uint64_t StringPiece::remove_prefix(uint64_t n) {
  n = std::min(n, length_);
  if (data_ != nullptr) data_ += n;
  length_ -= n;
  return length_;
}

bool operator==(StringPiece a, StringPiece b) {
  // Pieces of length zero are equal whatever they point to, so a null piece equals "" and memcmp
  // never sees a null pointer.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

std::ostream& operator<<(std::ostream& out, StringPiece piece) {
  // write() puts out the bytes as they are, zero bytes included, and ignores any field width set
  // on the stream.
  if (!piece.empty()) out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  return out;
}

}  // namespace tarvel
