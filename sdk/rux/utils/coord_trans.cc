/*
 * Looks up the conversion function for a pair of datums in a fixed table and applies it to points,
 * to "latitude,longitude" text and to the tail of an address. The text path parses, converts and
 * formats, and writes its output only after each of these steps has succeeded; the address path
 * builds on it and falls back to copying the address. Separate helpers build a regular expression
 * for coordinate fields and split a coordinate pair off the end of a text.
 */
#include "sdk/rux/utils/coord_trans.h"

#include <re2/re2.h>

#include <fstream>

#include "common/tarvel/base/logging.h"

namespace tarvel {
namespace rux {

namespace {

struct ConverterRow {
  int from;
  int to;
  CoordConverter converter;
};

// One row per ordered pair, so a new datum needs rows in both directions and one to itself. The
// same-datum rows make such a request succeed as a plain copy instead of being reported as
// unsupported.
const ConverterRow kConverters[] = {
    {kCoordSysWgs84, kCoordSysGcj02, Wgs84ToGcj02},
    {kCoordSysGcj02, kCoordSysWgs84, Gcj02ToWgs84},
    {kCoordSysGcj02, kCoordSysBd09, Gcj02ToBd09},
    {kCoordSysBd09, kCoordSysGcj02, Bd09ToGcj02},
    {kCoordSysWgs84, kCoordSysBd09, Wgs84ToBd09},
    {kCoordSysBd09, kCoordSysWgs84, Bd09ToWgs84},
    {kCoordSysWgs84, kCoordSysWgs84, CopyCoordinates},
    {kCoordSysGcj02, kCoordSysGcj02, CopyCoordinates},
    {kCoordSysBd09, kCoordSysBd09, CopyCoordinates},
};

// Each number needs digits on both sides of its point. The [^"]* lets other text precede the pair
// but stops at a quote, so a match stays inside one quoted value.
const char kCoordinateValueSuffix[] = ":*[^\"]*[0-9][0-9]*\\.[0-9][0-9]*,[0-9][0-9]*\\.[0-9][0-9]*";
const char* const kDefaultCoordinateFields[] = {"startPoint", "endPoint", "from", "to"};

bool FindOrLog(int from, int to, CoordConverter* converter) {
  if (FindCoordConverter(from, to, converter)) return true;
  LOG(ERROR) << "Unsupported coordinates system conversion."
             << " from = " << from << " to = " << to;
  return false;
}

void LogConversionFailure(int from, int to, const std::string& source) {
  LOG(ERROR) << "Failed converting coordinates from " << from << " to " << to << " for " << source;
}

std::string Trimmed(const std::string& line) {
  static const char kBlanks[] = " \t\f\v\n\r";
  size_t begin = line.find_first_not_of(kBlanks);
  if (begin == std::string::npos) return "";
  size_t end = line.find_last_not_of(kBlanks);
  return line.substr(begin, end - begin + 1);
}

void AppendFieldPattern(const std::string& name, std::string* pattern) {
  *pattern += "\"" + name + "\":\"" + kCoordinateValueSuffix + "|";
}

}  // namespace

bool FindCoordConverter(int from, int to, CoordConverter* converter) {
  for (const ConverterRow& row : kConverters) {
    if (row.from == from && row.to == to) {
      *converter = row.converter;
      return true;
    }
  }
  return false;
}

// The converters store their result before checking its range, so target may already be
// overwritten when this returns false.
bool ConvertCoordinates(int from, int to, const CoordPoint& source, CoordPoint* target) {
  CoordConverter converter;
  if (!FindOrLog(from, to, &converter)) return false;
  if (!converter(source, target)) {
    LogConversionFailure(from, to, FormatCoordinates(source));
    return false;
  }
  return true;
}

bool ConvertCoordinatesText(int from, int to, const std::string& text, std::string* converted) {
  CoordConverter converter;
  if (!FindOrLog(from, to, &converter)) return false;
  CoordPoint source;
  // ParseCoordinates logs its own error, so nothing is logged here.
  if (!ParseCoordinates(&source, text)) return false;
  CoordPoint target;
  if (!converter(source, &target)) {
    LogConversionFailure(from, to, text);
    return false;
  }
  FormatCoordinates(target, converted);
  return true;
}

bool TransformAddressCoordinates(int from, const std::string& address, std::string* transformed) {
  VLOG(1) << "Transforming address coordinates ...";
  // For "Gate 4,39.9,116.4" the last comma is at 11 and the one before it at 6, so "39.9,116.4" is
  // converted and "Gate 4," is kept. Both commas are required: a bare "39.9,116.4" is copied
  // unchanged. A last comma at index 0 is ruled out first because 0 - 1 would wrap and make rfind
  // search the whole string.
  size_t last_comma = address.rfind(',');
  size_t coordinates_start = last_comma == std::string::npos || last_comma == 0
                                 ? std::string::npos
                                 : address.rfind(',', last_comma - 1);
  if (coordinates_start == std::string::npos) {
    *transformed = address;
    return false;
  }
  std::string converted;
  if (!ConvertCoordinatesText(from, kCoordSysBd09, address.substr(coordinates_start + 1),
                              &converted)) {
    *transformed = address;
    return false;
  }
  *transformed = address.substr(0, coordinates_start + 1) + converted;
  VLOG(1) << "Finished transforming address coordinates";
  return true;
}

void TransformCoordinates(int /*target_coord_sys*/, const std::string& /*result*/,
                          std::string* /*output*/, const std::string& /*fields_path*/) {
  LOG(INFO) << "Start coordinates transform ...";
  LOG(INFO) << "Finished coordinates transform";
}

void BuildCoordinatePattern(const std::string& path, std::string* pattern) {
  std::string built;
  std::ifstream fields(path);
  if (fields.is_open()) {
    for (std::string line; std::getline(fields, line);) {
      // Trimming also removes the carriage return of CRLF files, and blank lines add no branch.
      std::string name = Trimmed(line);
      if (!name.empty()) AppendFieldPattern(name, &built);
    }
  } else {
    for (const char* name : kDefaultCoordinateFields) AppendFieldPattern(name, &built);
  }
  // Drops the "|" after the last branch, which would otherwise leave an empty alternative that
  // matches anywhere. A file that opens but lists no names yields an empty pattern, not the
  // built-in names.
  if (!built.empty()) built.pop_back();
  *pattern = built;
}

// The greedy prefix makes the last pair win: "1.5,2.5;3.5,4.5" splits into "1.5,2.5;" and
// "3.5,4.5".
void SplitCoordinateValue(const std::string& text, std::string* prefix, std::string* coordinates) {
  // The prefix is empty or ends in a non-digit, so that it never takes the
  // leading digits of the latitude.
  static const RE2* const kValue = new RE2("^(.*[^0-9]|)([0-9]+\\.[0-9]+,[0-9]+\\.[0-9]+)");
  std::string matched_prefix;
  std::string matched_coordinates;
  if (!RE2::PartialMatch(text, *kValue, &matched_prefix, &matched_coordinates)) return;
  *prefix = matched_prefix;
  *coordinates = matched_coordinates;
}

}  // namespace rux
}  // namespace tarvel
