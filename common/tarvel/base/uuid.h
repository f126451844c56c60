#ifndef COMMON_TARVEL_BASE_UUID_H_
#define COMMON_TARVEL_BASE_UUID_H_

#include <cstdint>
#include <string>

namespace tarvel {

// A random (version 4) GUID as its fields.
struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16, "a GUID is 16 bytes");

// A new GUID from the kernel's strong random source; false when the source
// cannot be read.
bool NewGuid(Guid* guid);
// Fills the 16 bytes with a new GUID in memory order and returns `bytes`
// (all zero when no GUID could be made).
unsigned char* NewGuidBytes(unsigned char* bytes);
// The upper-case braced text, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::wstring GuidToBracedText(const Guid& guid);

// 32 characters of a new GUID's text, from the last four digits of its first
// group to the end of its last: "XXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX". Empty when
// no GUID could be made.
std::string CreateUuid();

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_UUID_H_
