#include "common/tarvel/base/string_number.h"

#include <cinttypes>
#include <cstdlib>

#include "common/tarvel/base/string_printf.h"

namespace tarvel {

std::string IntToString(int value) { return StringPrintf("%d", value); }

std::string UintToString(uint32_t value) { return StringPrintf("%u", value); }

std::string Int64ToString(int64_t value) { return StringPrintf("%" PRId64, value); }

std::string Uint64ToString(uint64_t value) { return StringPrintf("%" PRIu64, value); }

int StringToInt(const std::string& text) { return std::atoi(text.c_str()); }

long StringToLong(const std::string& text) { return std::atol(text.c_str()); }

uint64_t StringToUint64(const std::string& text) {
  return std::strtoull(text.c_str(), nullptr, 10);
}

double StringToDouble(const std::string& text) { return std::atof(text.c_str()); }

// strtof, not a narrowed double: a double beyond the float range has no
// defined conversion, while strtof gives infinity on overflow.
float StringToFloat(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

}  // namespace tarvel
