#ifndef COMMON_TARVEL_BASE_STRING_NUMBER_H_
#define COMMON_TARVEL_BASE_STRING_NUMBER_H_

#include <cstdint>
#include <string>

namespace tarvel {

// Decimal texts of numbers.
std::string IntToString(int value);
std::string UintToString(uint32_t value);
std::string Int64ToString(int64_t value);
std::string Uint64ToString(uint64_t value);

// The C library's conversions: malformed text gives what they give (0 when
// there are no digits) and nothing is reported.
int StringToInt(const std::string& text);
long StringToLong(const std::string& text);
uint64_t StringToUint64(const std::string& text);
double StringToDouble(const std::string& text);
float StringToFloat(const std::string& text);

}  // namespace tarvel

#endif  // COMMON_TARVEL_BASE_STRING_NUMBER_H_
