/*
 * Computes MD5 digests of in-memory data and prints them as hexadecimal. MD5Sum takes a context on
 * its stack through Start, Add and Finish in that order. Add collects bytes in the context's block
 * and runs Transform whenever the block is full, and Finish sends its padding and the message
 * length through Add as well. Finish wipes the context, so another digest has to begin with Start.
 */
#include "common/tarvel/util/encode/md5.h"

#include <string.h>

#include <cstdint>

namespace tarvel {

namespace {

// Incremental digest state: the four chaining words, the message length in
// bits as two 32-bit halves (low first) and the partly filled 64-byte block.
struct MD5Context {
  uint32_t state[4];
  uint32_t bits[2];
  unsigned char block[64];
};

// One additive constant for each of the 64 steps, indexed by the step number.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Left-rotation counts, four per round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// `n` must lie between 1 and 31, because a shift by 32 is undefined. The counts in kShift run from
// 4 to 23.
uint32_t RotateLeft(uint32_t x, int n) { return x << n | x >> (32 - n); }

void Transform(uint32_t state[4], const unsigned char block[64]) {
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) {
    // Assembling the words by shifts makes the result independent of the host's byte order: bytes
    // 01 02 03 04 give 0x04030201.
    words[i] = static_cast<uint32_t>(block[i * 4]) | static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
               static_cast<uint32_t>(block[i * 4 + 2]) << 16 |
               static_cast<uint32_t>(block[i * 4 + 3]) << 24;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int index;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        index = i;
        break;
      case 1:
        f = (d & b) | (~d & c);
        // Each round visits all 16 words in its own order. Here steps 16, 17 and 18 use words 1, 6
        // and 11.
        index = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        index = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        index = (7 * i) % 16;
        break;
    }
    // Computed before the variables rotate, since it needs the old values of all four.
    const uint32_t next = b + RotateLeft(a + f + kSine[i] + words[index], kShift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // Adding to the previous state, rather than replacing it, chains this block to the ones before
  // it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  // A plain memset of a dying local could be optimized away, leaving message words on the stack.
  explicit_bzero(words, sizeof(words));
}

void Start(MD5Context* context) {
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  context->bits[0] = context->bits[1] = 0;
}

void Add(MD5Context* context, const unsigned char* data, size_t length) {
  // The bit count divided by 8, modulo 64, is the fill of the block, so no separate counter is
  // kept.
  size_t used = context->bits[0] >> 3 & 0x3F;
  // Joining the halves in 64 bits carries an overflow of the low half into the high one.
  const uint64_t total =
      (static_cast<uint64_t>(context->bits[1]) << 32 | context->bits[0]) + (uint64_t{length} << 3);
  context->bits[0] = static_cast<uint32_t>(total);
  context->bits[1] = static_cast<uint32_t>(total >> 32);
  while (length > 0) {
    // With 60 bytes held and 10 arriving, 4 complete the block and the other 6 start the next.
    // `used` drops back to 0 on a full block, so there is room on each pass.
    const size_t take = length < 64 - used ? length : 64 - used;
    memcpy(context->block + used, data, take);
    used += take;
    data += take;
    length -= take;
    if (used == 64) {
      Transform(context->state, context->block);
      used = 0;
    }
  }
}

void Finish(MD5Context* context, unsigned char digest[kMD5DigestSize]) {
  unsigned char length_bytes[8];
  // The length has to be saved before padding, because Add counts the padding bytes as well.
  for (int i = 0; i < 4; ++i) {
    length_bytes[i] = static_cast<unsigned char>(context->bits[0] >> (8 * i));
    length_bytes[i + 4] = static_cast<unsigned char>(context->bits[1] >> (8 * i));
  }
  const size_t used = context->bits[0] >> 3 & 0x3F;
  static const unsigned char kPadding[64] = {0x80};
  // Pads to 56 modulo 64, leaving 8 bytes for the length. With 3 bytes used it adds 53; with 60 it
  // adds 60 and spills into another block. The most it adds is 64, at 56 used, which is the size
  // of kPadding.
  Add(context, kPadding, used < 56 ? 56 - used : 120 - used);
  Add(context, length_bytes, sizeof(length_bytes));
  for (int i = 0; i < 16; ++i) {
    digest[i] = static_cast<unsigned char>(context->state[i / 4] >> (8 * (i % 4)));
  }
  explicit_bzero(context, sizeof(*context));
}

}  // namespace

void MD5Sum(const void* data, size_t length, unsigned char digest[kMD5DigestSize]) {
  MD5Context context;
  Start(&context);
  Add(&context, static_cast<const unsigned char*>(data), length);
  Finish(&context, digest);
}

std::string MD5DigestToHex(const unsigned char digest[kMD5DigestSize]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(2 * kMD5DigestSize, '0');
  for (size_t i = 0; i < kMD5DigestSize; ++i) {
    // The high nibble goes first, so a byte of 0xAF prints as "af".
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  return text;
}

std::string MD5HexOfString(const std::string& text) {
  unsigned char digest[kMD5DigestSize];
  MD5Sum(text.data(), text.size(), digest);
  return MD5DigestToHex(digest);
}

}  // namespace tarvel
