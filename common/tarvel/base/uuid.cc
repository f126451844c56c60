/*
 * Makes GUIDs from random bytes and renders them as text. NewGuid fills the struct and is the
 * source for both other makers: NewGuidBytes copies it out raw, while CreateUuid formats it as
 * wide text, converts that to UTF-8 and cuts a fixed piece from it.
 */
#include "common/tarvel/base/uuid.h"

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "common/tarvel/base/logging.h"
#include "common/tarvel/base/random_bytes.h"
#include "common/tarvel/base/wide_string.h"

namespace tarvel {

namespace {

// Offset 5 skips the brace and the first four digits. The 32 characters from there end at index
// 36, just before the closing brace at 37.
constexpr size_t kUuidOffset = 5;
constexpr size_t kUuidLength = 32;

}  // namespace

bool NewGuid(Guid* guid) {
  // The random fill must come first, as the next two lines overwrite some of its bits: a data3 of
  // 0xABCD becomes 0x4BCD.
  if (!FillRandomBytes(guid, sizeof(*guid))) return false;
  guid->data3 = static_cast<uint16_t>((guid->data3 & 0x0FFF) | 0x4000);   // version 4
  guid->data4[0] = static_cast<uint8_t>((guid->data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return true;
}

unsigned char* NewGuidBytes(unsigned char* bytes) {
  Guid guid;
  // After a failure the fields cannot be relied on, so they are cleared before the copy.
  if (!NewGuid(&guid)) guid = Guid{};
  std::memcpy(bytes, &guid, sizeof(guid));
  return bytes;
}

std::wstring GuidToBracedText(const Guid& guid) {
  // Room for 38 characters and the terminator.
  wchar_t text[39];
  std::swprintf(text, 39, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.data1), static_cast<unsigned>(guid.data2),
                static_cast<unsigned>(guid.data3), guid.data4[0], guid.data4[1], guid.data4[2],
                guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
  return text;
}

std::string CreateUuid() {
  Guid guid;
  if (!NewGuid(&guid)) {
    LOG(ERROR) << "uuid: no random source: " << std::strerror(errno);
    return std::string();
  }
  LOG(ERROR) << "uuid 1: " << guid.data1 << " 2: " << guid.data2 << " 3: " << guid.data3;
  std::wstring braced = GuidToBracedText(guid);
  // The braced text is not printed to standard output: that stream belongs to
  // the host.
  std::string narrow = WideToUtf8String(braced);
  LOG(ERROR) << "uuid 2: " << narrow;
  LOG(ERROR) << "uuid 3: " << narrow;
  std::string uuid = narrow.substr(kUuidOffset, kUuidLength);
  LOG(ERROR) << "uuid 4: " << uuid;
  return uuid;
}

}  // namespace tarvel
