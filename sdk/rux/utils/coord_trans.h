#ifndef SDK_RUX_UTILS_COORD_TRANS_H_
#define SDK_RUX_UTILS_COORD_TRANS_H_

#include <string>

#include "sdk/rux/utils/coord_trans_util.h"

namespace tarvel {
namespace rux {

// The converter between two datums; false for a pair with no converter (any
// pair involving kCoordSysUnknown).
bool FindCoordConverter(int from, int to, CoordConverter* converter);

// Each logs one ERROR and returns false when the pair has no converter, the
// text does not parse or the conversion fails.
bool ConvertCoordinates(int from, int to, const CoordPoint& source, CoordPoint* target);
bool ConvertCoordinatesText(int from, int to, const std::string& text, std::string* converted);

// Rewrites the last two comma-separated fields of the address (a latitude and
// a longitude in datum `from`) in BD-09; any address it cannot convert is
// copied unchanged. True when the fields were converted.
bool TransformAddressCoordinates(int from, const std::string& address, std::string* transformed);

// The conversion hook of recognition results. It only logs its start and end;
// `output` is left as it was given.
void TransformCoordinates(int target_coord_sys, const std::string& result, std::string* output,
                          const std::string& fields_path);

// An alternation matching `"name":` values that end in a coordinate pair, one
// branch per name listed in the file at `path` (one per line), or for the
// built-in names when the file cannot be opened.
void BuildCoordinatePattern(const std::string& path, std::string* pattern);

// Splits a text that ends in a "latitude,longitude" pair into the text before
// the pair and the pair itself. Leaves both outputs alone when there is no
// pair.
void SplitCoordinateValue(const std::string& text, std::string* prefix, std::string* coordinates);

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_UTILS_COORD_TRANS_H_
