#ifndef COMMON_TARVEL_UTIL_ENCODE_VARINT_H_
#define COMMON_TARVEL_UTIL_ENCODE_VARINT_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "common/tarvel/base/string_piece.h"

namespace tarvel {

// Fixed-width integers, least significant byte first.
void StoreFixed32(char* buffer, uint32_t value);
void StoreFixed64(char* buffer, uint64_t value);
void AppendFixed32(std::string* output, uint32_t value);
void AppendFixed64(std::string* output, uint64_t value);

// Varints: 7 bits a byte, least significant group first, 0x80 on every byte
// but the last. A uint32 takes at most 5 bytes, a uint64 at most 10.
constexpr int kMaxVarint32Bytes = 5;
constexpr int kMaxVarint64Bytes = 10;

// Return the address after the last byte written.
char* StoreVarint32(char* buffer, uint32_t value);
char* StoreVarint64(char* buffer, uint64_t value);
void AppendVarint32(std::string* output, uint32_t value);
void AppendVarint64(std::string* output, uint64_t value);
void WriteVarint32(std::ostream* output, uint32_t value);
void WriteVarint64(std::ostream* output, uint64_t value);
int VarintSize(uint64_t value);

// The byte count as a uint32 varint, then the bytes.
void AppendLengthPrefixed(std::string* output, StringPiece piece);

// Return the address after what was read, or null when the varint runs into
// `limit` or is too long. Bits beyond the value's width are dropped.
const char* ParseVarint32(const char* start, const char* limit, uint32_t* value);
const char* ParseVarint64(const char* start, const char* limit, uint64_t* value);
// Null also when fewer bytes than the length remain before `limit`. The
// result points into the parsed bytes.
const char* ParseLengthPrefixed(const char* start, const char* limit, StringPiece* result);

// Read from the front of `*input` and advance it past what was read. A varint
// that fails leaves `*input` as it was; a length-prefixed piece whose body is
// short answers false with `*input` already past the length.
bool ConsumeVarint32(StringPiece* input, uint32_t* value);
bool ConsumeVarint64(StringPiece* input, uint64_t* value);
bool ConsumeLengthPrefixed(StringPiece* input, StringPiece* result);

}  // namespace tarvel

#endif  // COMMON_TARVEL_UTIL_ENCODE_VARINT_H_
