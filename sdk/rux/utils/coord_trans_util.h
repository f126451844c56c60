#ifndef SDK_RUX_UTILS_COORD_TRANS_UTIL_H_
#define SDK_RUX_UTILS_COORD_TRANS_UTIL_H_

#include <string>

namespace tarvel {
namespace rux {

// Geographic datums, by index.
enum CoordSys : int {
  kCoordSysWgs84 = 0,
  kCoordSysGcj02 = 1,
  kCoordSysBd09 = 2,
  kCoordSysUnknown = 3,
};

// "wgs84", "gcj02", "bd09"; "unknown" for any other index.
std::string CoordSysName(int coord_sys);
// Index of the datum with this exact name; kCoordSysUnknown for any other text.
int CoordSysFromName(const std::string& name);

// A point in degrees.
struct CoordPoint {
  double longitude;
  double latitude;
};

// Coordinate texts are "latitude,longitude". Parsing needs both fields and
// accepts only finite values within the ranges of latitude and longitude.
bool ParseCoordinates(CoordPoint* point, const std::string& text);
// Six decimals each, latitude first.
std::string FormatCoordinates(const CoordPoint& point);
void FormatCoordinates(const CoordPoint& point, std::string* text);

// True when both coordinates differ by less than 1e-6 degrees.
bool CoordsNear(const CoordPoint& a, const CoordPoint& b);

// Datum converters. They fail when the result is not a usable point (the
// offset formula breaks down near the poles) or, for the inverse of the
// GCJ-02 offset, when no matching point is found; copying always succeeds.
using CoordConverter = bool (*)(const CoordPoint& source, CoordPoint* target);

bool Wgs84ToGcj02(const CoordPoint& source, CoordPoint* target);
bool Gcj02ToWgs84(const CoordPoint& source, CoordPoint* target);
bool Gcj02ToBd09(const CoordPoint& source, CoordPoint* target);
bool Bd09ToGcj02(const CoordPoint& source, CoordPoint* target);
bool Wgs84ToBd09(const CoordPoint& source, CoordPoint* target);
bool Bd09ToWgs84(const CoordPoint& source, CoordPoint* target);
bool CopyCoordinates(const CoordPoint& source, CoordPoint* target);

}  // namespace rux
}  // namespace tarvel

#endif  // SDK_RUX_UTILS_COORD_TRANS_UTIL_H_
