/*
 * Converts points between WGS-84, GCJ-02 and BD-09, and reads and writes them as text with the
 * latitude first. GCJ-02 is the hub: the WGS-84 and BD-09 conversions chain through it. The step
 * from WGS-84 to GCJ-02 is a closed formula, while the way back searches numerically for a point
 * whose image lands on the source, so it can fail to settle. The converters that compute a new
 * point report false when it is not finite or leaves the longitude and latitude ranges.
 */
#include "sdk/rux/utils/coord_trans_util.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "common/tarvel/base/logging.h"

namespace tarvel {
namespace rux {

namespace {

// Indexed by the kCoordSys values, so the order must follow theirs, with "unknown" last.
const std::string kCoordSysNames[] = {"wgs84", "gcj02", "bd09", "unknown"};

constexpr double kPi = 3.141592653589793;
// Krasovsky 1940 ellipsoid.
constexpr double kSemiMajorAxis = 6378245.0;
constexpr double kEccentricitySquared = 0.006693421622965943;
// 6378245 * (1 - 0.006693421622965943), the numerator of the meridian radius; it must change
// together with the two constants above.
constexpr double kSemiMajorAxisTimesOneMinusEe = 6335552.717000426;
constexpr double kBdPi = 52.35987755982988;  // pi * 3000 / 180

constexpr double kSixPi = 18.84955592153876;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPiOver3 = 1.0471975511965976;
constexpr double kPiOver12 = 0.2617993877991494;
constexpr double kPiOver30 = 0.10471975511965977;
constexpr double kRadiansPerDegree = 0.017453292519943295;

constexpr double kGcj02SearchHalfBox = 0.5;
constexpr int kGcj02RefineSteps = 20;

// Northward shift in metres for a point x degrees east of 105 and y degrees north of 35. The fabs
// keeps the square root defined for points west of 105.
double TransformLat(double x, double y) {
  return -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::fabs(x)) +
         40.0 * (std::sin(kSixPi * x) + std::sin(kTwoPi * x)) / 3.0 +
         (40.0 * std::sin(kPi * y) + 80.0 * std::sin(kPiOver3 * y)) / 3.0 +
         (320.0 * std::sin(kPiOver12 * y) + 640.0 * std::sin(kPiOver30 * y)) / 3.0;
}

double TransformLng(double x, double y) {
  return 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::fabs(x)) +
         40.0 * (std::sin(kSixPi * x) + std::sin(kTwoPi * x)) / 3.0 +
         (40.0 * std::sin(kPi * x) + 80.0 * std::sin(kPiOver3 * x)) / 3.0 +
         100.0 * std::sin(kPiOver12 * x) + 200.0 * std::sin(kPiOver30 * x);
}

// The GCJ-02 image of a WGS-84 point, with no check of the result.
CoordPoint OffsetToGcj02(const CoordPoint& point) {
  double x = point.longitude;
  double y = point.latitude;
  double d_lat = TransformLat(x - 105.0, y - 35.0);
  double d_lng = TransformLng(x - 105.0, y - 35.0);
  double rad_lat = y * kRadiansPerDegree;
  double sin_lat = std::sin(rad_lat);
  double m = 1.0 - kEccentricitySquared * sin_lat * sin_lat;
  double s = std::sqrt(m);
  // Turns metres into degrees by dividing by the length of a degree at this latitude. North-south
  // uses the meridian radius, east-west the radius of the parallel, which shrinks with the cosine.
  // At the equator a degree of latitude is about 110576 m, so a 100 m shift becomes about 0.0009
  // degrees.
  d_lat = d_lat * 180.0 / ((kSemiMajorAxisTimesOneMinusEe / (m * s)) * kPi);
  d_lng = d_lng * 180.0 / ((kSemiMajorAxis / s) * std::cos(rad_lat) * kPi);
  return {x + d_lng, y + d_lat};
}

bool IsUsablePoint(const CoordPoint& point) {
  return std::isfinite(point.longitude) && std::isfinite(point.latitude) &&
         std::fabs(point.longitude) <= 180.0 && std::fabs(point.latitude) <= 90.0;
}

bool Between(double value, double low, double high) { return low <= value && value <= high; }

int Gcj02SearchRounds() {
  // log2(1000000) is about 19.93, giving 19 + 1 = 20. Halving the one-degree box 20 times leaves
  // about 0.00000095 degrees, just under the tolerance of CoordsNear.
  static const int rounds = static_cast<int>(std::log2(1000000.0)) + 1;
  return rounds;
}

}  // namespace

std::string CoordSysName(int coord_sys) {
  // Guards the array index: a value outside the three datums gets the name "unknown".
  if (coord_sys < kCoordSysWgs84 || coord_sys > kCoordSysBd09)
    return kCoordSysNames[kCoordSysUnknown];
  return kCoordSysNames[coord_sys];
}

int CoordSysFromName(const std::string& name) {
  for (int index = kCoordSysWgs84; index <= kCoordSysUnknown; ++index) {
    if (kCoordSysNames[index] == name) return index;
  }
  return kCoordSysUnknown;
}

bool ParseCoordinates(CoordPoint* point, const std::string& text) {
  CoordPoint parsed;
  // The %lf conversion also accepts "nan" and "inf", which the usability check then rejects. Text
  // after the second number is ignored, and point is written only on success.
  if (std::sscanf(text.c_str(), "%lf,%lf", &parsed.latitude, &parsed.longitude) != 2 ||
      !IsUsablePoint(parsed)) {
    LOG(ERROR) << "Invalid coordinates string: " << text;
    return false;
  }
  *point = parsed;
  return true;
}

std::string FormatCoordinates(const CoordPoint& point) {
  std::string text;
  FormatCoordinates(point, &text);
  return text;
}

void FormatCoordinates(const CoordPoint& point, std::string* text) {
  // The longest in-range text, "-90.000000,-180.000000", takes 22 characters and the terminator,
  // so it fits.
  char buffer[32];
  int length =
      std::snprintf(buffer, sizeof(buffer), "%.6lf,%.6lf", point.latitude, point.longitude);
  if (length < 0) {
    text->clear();
  } else if (static_cast<size_t>(length) < sizeof(buffer)) {
    // snprintf returns the full length without the terminator, even when it had to cut the text;
    // that makes it usable both for this test and for sizing the larger buffer.
    text->assign(buffer, length);
  } else {
    // Only points far outside the coordinate ranges need more room.
    std::vector<char> large(length + 1);
    std::snprintf(large.data(), large.size(), "%.6lf,%.6lf", point.latitude, point.longitude);
    text->assign(large.data(), length);
  }
}

bool CoordsNear(const CoordPoint& a, const CoordPoint& b) {
  // A millionth of a degree is about 0.11 m of latitude, and also the last digit that
  // FormatCoordinates prints.
  return std::fabs(a.longitude - b.longitude) < 1e-6 && std::fabs(a.latitude - b.latitude) < 1e-6;
}

bool Wgs84ToGcj02(const CoordPoint& source, CoordPoint* target) {
  *target = OffsetToGcj02(source);
  return IsUsablePoint(*target);
}

// Bisection for the WGS-84 point whose GCJ-02 image is the source: each round
// keeps the quarter of the box whose image holds the source.
bool Gcj02ToWgs84(const CoordPoint& source, CoordPoint* target) {
  double min_lng = source.longitude - kGcj02SearchHalfBox;
  double max_lng = source.longitude + kGcj02SearchHalfBox;
  double min_lat = source.latitude - kGcj02SearchHalfBox;
  double max_lat = source.latitude + kGcj02SearchHalfBox;
  const int rounds = Gcj02SearchRounds();
  CoordPoint mid = source;
  // The inclusive bound gives 21 passes: 20 halvings, and a last pass that tests the middle of the
  // smallest box.
  for (int round = 0; round <= rounds; ++round) {
    mid = {(min_lng + max_lng) / 2.0, (min_lat + max_lat) / 2.0};
    // No upper-right image is needed, since that quarter is taken when the other three do not hold
    // the source.
    CoordPoint lower_left = OffsetToGcj02({min_lng, min_lat});
    CoordPoint lower_right = OffsetToGcj02({max_lng, min_lat});
    CoordPoint upper_left = OffsetToGcj02({min_lng, max_lat});
    CoordPoint mid_image = OffsetToGcj02(mid);
    // The test compares images, not WGS-84 points, because the source is only known in GCJ-02.
    if (CoordsNear(mid_image, source)) {
      *target = mid;
      return IsUsablePoint(mid);
    }
    double x = source.longitude;
    double y = source.latitude;
    // The ranges include their ends, so a source on a shared edge goes to the first quarter
    // tested. Keeping the lower-left quarter pulls both maxima down to the middle; the other
    // branches move the matching pair of bounds.
    if (Between(x, lower_left.longitude, mid_image.longitude) &&
        Between(y, lower_left.latitude, mid_image.latitude)) {
      max_lng = mid.longitude;
      max_lat = mid.latitude;
    } else if (Between(x, mid_image.longitude, lower_right.longitude) &&
               Between(y, lower_right.latitude, mid_image.latitude)) {
      min_lng = mid.longitude;
      max_lat = mid.latitude;
    } else if (Between(x, upper_left.longitude, mid_image.longitude) &&
               Between(y, mid_image.latitude, upper_left.latitude)) {
      max_lng = mid.longitude;
      min_lat = mid.latitude;
    } else {
      min_lng = mid.longitude;
      min_lat = mid.latitude;
    }
  }
  // The quarter tests compare against corner images that do not bound a
  // skewed quarter exactly, so near a quarter edge the search can keep the
  // wrong quarter and end far from the point. Refine the last guess by
  // stepping it against its image's error, which converges because the
  // offset changes slowly across the box.
  CoordPoint guess = mid;
  for (int step = 0; step < kGcj02RefineSteps; ++step) {
    CoordPoint image = OffsetToGcj02(guess);
    if (CoordsNear(image, source)) {
      *target = guess;
      return IsUsablePoint(guess);
    }
    // If the image lies 0.002 degrees east of the source, the guess moves 0.002 west. What error
    // remains comes from the offset differing between the two guesses.
    guess.longitude -= image.longitude - source.longitude;
    guess.latitude -= image.latitude - source.latitude;
  }
  *target = guess;
  // No tested image came within tolerance, so target holds just the last estimate and the caller
  // must not rely on it.
  return false;
}

bool Gcj02ToBd09(const CoordPoint& source, CoordPoint* target) {
  double x = source.longitude;
  double y = source.latitude;
  // Works on the point as a radius and an angle about (0, 0), adds a small ripple to each, then
  // shifts the result by 0.0065 in longitude and 0.006 in latitude.
  double z = std::sqrt(x * x + y * y) + 0.00002 * std::sin(y * kBdPi);
  double theta = std::atan2(y, x) + 0.000003 * std::cos(x * kBdPi);
  *target = {z * std::cos(theta) + 0.0065, z * std::sin(theta) + 0.006};
  return IsUsablePoint(*target);
}

bool Bd09ToGcj02(const CoordPoint& source, CoordPoint* target) {
  // The fixed shift must come off first, since it was added last. The ripples are then computed
  // from the BD-09 position rather than the unknown GCJ-02 one, so a round trip is close but not
  // exact.
  double x = source.longitude - 0.0065;
  double y = source.latitude - 0.006;
  double z = std::sqrt(x * x + y * y) - 0.00002 * std::sin(y * kBdPi);
  double theta = std::atan2(y, x) - 0.000003 * std::cos(x * kBdPi);
  *target = {z * std::cos(theta), z * std::sin(theta)};
  return IsUsablePoint(*target);
}

bool Wgs84ToBd09(const CoordPoint& source, CoordPoint* target) {
  CoordPoint gcj02;
  // When the first step fails, the second is skipped and target stays untouched.
  return Wgs84ToGcj02(source, &gcj02) && Gcj02ToBd09(gcj02, target);
}

bool Bd09ToWgs84(const CoordPoint& source, CoordPoint* target) {
  CoordPoint gcj02;
  return Bd09ToGcj02(source, &gcj02) && Gcj02ToWgs84(gcj02, target);
}

// Does no range check, so a same-datum conversion passes on even a point that the other converters
// would reject.
bool CopyCoordinates(const CoordPoint& source, CoordPoint* target) {
  *target = source;
  return true;
}

}  // namespace rux
}  // namespace tarvel
