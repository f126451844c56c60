/*
 * Encodes integers as fixed-width bytes or varints, and byte strings behind a varint length. The
 * Store, Append and Write forms share the same templates and differ in whether the bytes go to a
 * caller's buffer, a string or a stream. The Parse functions walk a pointer range and return the
 * next position, and the Consume functions shorten a StringPiece from the front as they read.
 * Store functions do not check the buffer, so the caller must provide the room.
 */
#include "common/tarvel/util/encode/varint.h"

namespace tarvel {

namespace {

template <typename T>
void StoreFixed(char* buffer, T value) {
  // Shifting the value instead of copying its memory fixes the byte order whatever the host's is.
  for (size_t i = 0; i < sizeof(T); ++i) buffer[i] = static_cast<char>(value >> (8 * i));
}

template <typename T>
char* StoreVarint(char* buffer, T value) {
  unsigned char* out = reinterpret_cast<unsigned char*>(buffer);
  // The value 300 leaves as AC 02: its low seven bits 0x2C with the marker bit, then 300 >> 7 = 2.
  // Zero skips the loop and still takes one byte.
  while (value >= 0x80) {
    *out++ = static_cast<unsigned char>(value | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<unsigned char>(value);
  return reinterpret_cast<char*>(out);
}

// Reads at most `max_bytes` bytes; shifts past the width of T drop the bits.
template <typename T>
const char* ParseVarint(const char* start, const char* limit, int max_bytes, T* value) {
  T result = 0;
  int shift = 0;
  for (int i = 0; i < max_bytes && start < limit; ++i, shift += 7) {
    const unsigned char byte = static_cast<unsigned char>(*start++);
    // AC 02 reads back as 0x2C + (2 << 7) = 300. In a 32-bit read the fifth byte is shifted by 28,
    // so just its low four bits survive.
    result |= static_cast<T>(byte & 0x7F) << shift;
    if (byte < 0x80) {
      *value = result;
      return start;
    }
  }
  // Reached when the input ends or `max_bytes` bytes all carried the marker; `*value` has not been
  // written in either case.
  return nullptr;
}

template <typename T>
bool ConsumeVarint(StringPiece* input, const char* (*parse)(const char*, const char*, T*),
                   T* value) {
  const char* start = input->data();
  const char* end = parse(start, start + input->size(), value);
  if (end == nullptr) return false;
  // The input moves forward only after a successful parse, so a failed read can be tried again
  // from the same place.
  input->remove_prefix(end - start);
  return true;
}

}  // namespace

void StoreFixed32(char* buffer, uint32_t value) { StoreFixed(buffer, value); }
void StoreFixed64(char* buffer, uint64_t value) { StoreFixed(buffer, value); }

void AppendFixed32(std::string* output, uint32_t value) {
  char buffer[sizeof(value)];
  StoreFixed(buffer, value);
  output->append(buffer, sizeof(buffer));
}

void AppendFixed64(std::string* output, uint64_t value) {
  char buffer[sizeof(value)];
  StoreFixed(buffer, value);
  output->append(buffer, sizeof(buffer));
}

char* StoreVarint32(char* buffer, uint32_t value) { return StoreVarint(buffer, value); }
char* StoreVarint64(char* buffer, uint64_t value) { return StoreVarint(buffer, value); }

// A uint32 has the same varint as the equal uint64.
void AppendVarint32(std::string* output, uint32_t value) { AppendVarint64(output, value); }

void AppendVarint64(std::string* output, uint64_t value) {
  char buffer[kMaxVarint64Bytes];
  // The distance from the buffer's start to the returned end is the number of bytes written.
  output->append(buffer, StoreVarint(buffer, value) - buffer);
}

void WriteVarint32(std::ostream* output, uint32_t value) { WriteVarint64(output, value); }

void WriteVarint64(std::ostream* output, uint64_t value) {
  char buffer[kMaxVarint64Bytes];
  output->write(buffer, StoreVarint(buffer, value) - buffer);
}

// Counts the same seven-bit steps StoreVarint takes, so the two must agree: 127 needs one byte and
// 128 needs two.
int VarintSize(uint64_t value) {
  int size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

void AppendLengthPrefixed(std::string* output, StringPiece piece) {
  // The prefix holds 32 bits, so a piece must be shorter than 2^32 bytes for its length to read
  // back correctly.
  AppendVarint32(output, static_cast<uint32_t>(piece.size()));
  output->append(piece.data(), piece.size());
}

const char* ParseVarint32(const char* start, const char* limit, uint32_t* value) {
  return ParseVarint(start, limit, kMaxVarint32Bytes, value);
}

const char* ParseVarint64(const char* start, const char* limit, uint64_t* value) {
  return ParseVarint(start, limit, kMaxVarint64Bytes, value);
}

const char* ParseLengthPrefixed(const char* start, const char* limit, StringPiece* result) {
  uint32_t length = 0;
  const char* body = ParseVarint32(start, limit, &length);
  // Comparing the bytes left with the length avoids forming an address beyond `limit` from an
  // oversized length.
  if (body == nullptr || static_cast<uint64_t>(limit - body) < length) return nullptr;
  *result = StringPiece(body, length);
  return body + length;
}

bool ConsumeVarint32(StringPiece* input, uint32_t* value) {
  return ConsumeVarint(input, ParseVarint32, value);
}

bool ConsumeVarint64(StringPiece* input, uint64_t* value) {
  return ConsumeVarint(input, ParseVarint64, value);
}

bool ConsumeLengthPrefixed(StringPiece* input, StringPiece* result) {
  uint32_t length = 0;
  // The size is compared after the prefix has been removed, so it counts body bytes only.
  if (!ConsumeVarint32(input, &length) || input->size() < length) return false;
  *result = StringPiece(input->data(), length);
  input->remove_prefix(length);
  return true;
}

}  // namespace tarvel
