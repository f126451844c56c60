/*
 * Checks the datum conversions against fixed reference values and a separate copy of the forward
 * formula, along with datum names and the parsing, formatting and comparing of points. Point
 * literals give longitude first, texts latitude first. Forward steps must agree to 1e-9 degrees,
 * while the way back is a search or an approximation and gets wider limits. Two tests sweep a grid
 * over longitudes 73 to 135 and latitudes 18 to 54, since a few fixed places could miss a spot
 * where the search goes wrong.
 */
#include "sdk/rux/utils/coord_trans_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace tarvel {
namespace rux {
namespace {

using testing::RecordTexts;
using testing::StderrCapture;

// Reference values below were computed once with python3 from a plain
// transcription of the widely published GCJ-02 and BD-09 formulas (written
// in their usual "x 2/3" form); GCJ-02 to WGS-84 references come from a
// fixed-point iteration of that forward formula run to convergence. The
// first forward pair and the two BD-09 pairs at (116.404, 39.915) are also
// the worked examples commonly published with those formulas.
constexpr double kForwardTolerance = 1e-9;
// The inverse search stops once the image is within 1e-6 degrees.
constexpr double kInverseTolerance = 1.1e-6;

// One place in all three datums. Each conversion can start from a reference value instead of the
// previous result, so errors do not add up from step to step.
struct ReferencePoint {
  const char* name;
  CoordPoint wgs84;
  CoordPoint gcj02;
  CoordPoint bd09;
};

// The datums lie thousandths of a degree apart, far more than the tolerances. Beijing's longitude
// moves by 0.006244 to GCJ-02 and by another 0.006367 to BD-09, so a skipped step cannot pass.
const ReferencePoint kReferencePoints[] = {
    {"beijing",
     {116.397128, 39.916527},
     {116.403372494025, 39.917930749246},
     {116.409739336982, 39.924269294015}},
    {"shanghai",
     {121.4737, 31.2304},
     {121.478223059277, 31.228457737577},
     {121.484781468503, 31.234310593690}},
    {"urumqi",
     {87.6168, 43.8256},
     {87.619649949469, 43.826805393111},
     {87.626099770816, 43.832949794793}},
    // Outside China the offset is applied all the same.
    {"paris",
     {2.3522, 48.8566},
     {2.368819179514, 48.855078422501},
     {2.375328923230, 48.861092166828}},
    {"sydney",
     {151.2093, -33.8688},
     {151.207645074882, -33.865924617028},
     {151.214219566512, -33.859502582759}},
};

// The tolerance is in degrees and applies to each coordinate by itself. Both checks are non-fatal,
// so a wrong longitude does not hide a wrong latitude.
void ExpectPointNear(const CoordPoint& actual, const CoordPoint& expected, double tolerance,
                     const std::string& what) {
  EXPECT_NEAR(actual.longitude, expected.longitude, tolerance) << what;
  EXPECT_NEAR(actual.latitude, expected.latitude, tolerance) << what;
}

// The published forward formula, transcribed independently for grid checks.
CoordPoint PublishedWgs84ToGcj02(double lng, double lat) {
  const double pi = std::acos(-1.0);
  const double a = 6378245.0;
  const double ee = 0.00669342162296594323;
  // The offsets are polynomials and sines of the distance from longitude 105, latitude 35. At that
  // point x, y and the sines are 0, leaving sums of -100 and 300, which end up as about -0.0009
  // degrees of latitude and 0.0033 of longitude.
  double x = lng - 105.0;
  double y = lat - 35.0;
  double d_lat =
      -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::abs(x));
  // This sine pair runs over x in the latitude sum too, exactly as in the longitude sum; the
  // latitude sines after it use y.
  d_lat += (20.0 * std::sin(6.0 * x * pi) + 20.0 * std::sin(2.0 * x * pi)) * 2.0 / 3.0;
  d_lat += (20.0 * std::sin(y * pi) + 40.0 * std::sin(y / 3.0 * pi)) * 2.0 / 3.0;
  d_lat += (160.0 * std::sin(y / 12.0 * pi) + 320.0 * std::sin(y * pi / 30.0)) * 2.0 / 3.0;
  double d_lng = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::abs(x));
  d_lng += (20.0 * std::sin(6.0 * x * pi) + 20.0 * std::sin(2.0 * x * pi)) * 2.0 / 3.0;
  d_lng += (20.0 * std::sin(x * pi) + 40.0 * std::sin(x / 3.0 * pi)) * 2.0 / 3.0;
  d_lng += (150.0 * std::sin(x / 12.0 * pi) + 300.0 * std::sin(x / 30.0 * pi)) * 2.0 / 3.0;
  double rad_lat = lat / 180.0 * pi;
  double magic = 1.0 - ee * std::sin(rad_lat) * std::sin(rad_lat);
  double sqrt_magic = std::sqrt(magic);
  // Until here both sums are lengths in the unit of `a`. Each is divided by the length of half a
  // turn, 180 degrees, along its direction. For longitude that length shrinks with the cosine of
  // the latitude, so the offset grows without limit towards the poles.
  d_lat = (d_lat * 180.0) / ((a * (1.0 - ee)) / (magic * sqrt_magic) * pi);
  d_lng = (d_lng * 180.0) / (a / sqrt_magic * std::cos(rad_lat) * pi);
  return {lng + d_lng, lat + d_lat};
}

TEST(CoordSysTest, NamesAndIndexes) {
  EXPECT_EQ(CoordSysName(0), "wgs84");
  EXPECT_EQ(CoordSysName(1), "gcj02");
  EXPECT_EQ(CoordSysName(2), "bd09");
  EXPECT_EQ(CoordSysName(3), "unknown");
  // Codes outside 0 to 3 must give "unknown" on either side of the range, not index past a table.
  EXPECT_EQ(CoordSysName(7), "unknown");
  EXPECT_EQ(CoordSysName(-1), "unknown");

  EXPECT_EQ(CoordSysFromName("wgs84"), kCoordSysWgs84);
  EXPECT_EQ(CoordSysFromName("gcj02"), kCoordSysGcj02);
  EXPECT_EQ(CoordSysFromName("bd09"), kCoordSysBd09);
  // Names match exactly: other letter case, a trailing space or a hyphen makes a name unknown.
  for (const char* other : {"unknown", "WGS84", "Bd09", "bd09 ", "", "bd-09"}) {
    EXPECT_EQ(CoordSysFromName(other), kCoordSysUnknown) << other;
  }
}

TEST(CoordTextTest, ParsesLatitudeThenLongitude) {
  CoordPoint point{0, 0};
  ASSERT_TRUE(ParseCoordinates(&point, "39.916527,116.397128"));
  // Exact equality is right here, because the text and the literal must give the same double.
  EXPECT_EQ(point.latitude, 39.916527);
  EXPECT_EQ(point.longitude, 116.397128);
  ASSERT_TRUE(ParseCoordinates(&point, "-33.5,-70"));
  EXPECT_EQ(point.latitude, -33.5);
  EXPECT_EQ(point.longitude, -70.0);
  // The limits themselves are valid; the next test rejects values just beyond them, such as 90.5
  // and -180.1.
  ASSERT_TRUE(ParseCoordinates(&point, "90,180"));
  ASSERT_TRUE(ParseCoordinates(&point, "-90,-180"));
}

TEST(CoordTextTest, MalformedOrImpossibleTextIsRejectedAndLogged) {
  // The texts cover a missing comma, a wrong separator, an empty half, values that are not finite
  // and values out of range. Comparisons with nan are false, so a check that only rejects values
  // beyond a limit would let it through.
  const std::string bad_texts[] = {
      "39.916527", "",         "abc",      "39.9,",   ",116.4", "39.9;116.4",
      "nan,116.4", "39.9,inf", "90.5,100", "-91,100", "40,181", "40,-180.1",
  };
  for (const std::string& text : bad_texts) {
    // Both values must survive a failure, even for "39.9,inf", where the latitude alone is good. A
    // parser that stored each half as it was read would fail here.
    CoordPoint point{1.5, 2.5};
    StderrCapture capture;
    EXPECT_FALSE(ParseCoordinates(&point, text)) << text;
    EXPECT_EQ(RecordTexts(capture.Lines()),
              std::vector<std::string>{"Invalid coordinates string: " + text});
    EXPECT_EQ(point.longitude, 1.5);
    EXPECT_EQ(point.latitude, 2.5);
  }
}

TEST(CoordTextTest, FormatsSixDecimalsLatitudeFirst) {
  EXPECT_EQ(FormatCoordinates({116.397128, 39.916527}), "39.916527,116.397128");
  EXPECT_EQ(FormatCoordinates({-70.0, -33.5}), "-33.500000,-70.000000");
  // Values are rounded, not cut: 116.4093395 becomes 116.409340.
  EXPECT_EQ(FormatCoordinates({116.4093395, 39.9242692}), "39.924269,116.409340");
  // The longer old text shows that the output is replaced as a whole, with no tail left behind.
  std::string text = "previous text that is longer";
  FormatCoordinates({-180.0, -90.0}, &text);
  EXPECT_EQ(text, "-90.000000,-180.000000");
  // Far outside the ranges the text is written whole, not cut short.
  EXPECT_EQ(FormatCoordinates({1e30, 1.0}), "1.000000,1000000000000000019884624838656.000000");
}

TEST(CoordTextTest, NearMeansWithinOneMillionthInBothCoordinates) {
  CoordPoint base{116.4, 39.9};
  EXPECT_TRUE(CoordsNear(base, base));
  // The differences sit on either side of the limit, not on it, because 116.4 plus 1e-6 has no
  // exact double and could fall either way.
  EXPECT_TRUE(CoordsNear(base, {116.4 + 9e-7, 39.9 - 9e-7}));
  EXPECT_FALSE(CoordsNear(base, {116.4 + 1.1e-6, 39.9}));
  EXPECT_FALSE(CoordsNear(base, {116.4, 39.9 - 1.1e-6}));
}

TEST(DatumConversionTest, PublishedExamples) {
  CoordPoint out;
  ASSERT_TRUE(Wgs84ToGcj02({128.543, 37.065}, &out));
  ExpectPointNear(out, {128.54820547949757, 37.065651049489816}, kForwardTolerance, "wgs->gcj");
  ASSERT_TRUE(Gcj02ToBd09({116.404, 39.915}, &out));
  ExpectPointNear(out, {116.41036949371029, 39.92133699351021}, kForwardTolerance, "gcj->bd");
  // The same numbers are now read as BD-09, so this is a separate example and not the way back
  // from the line above.
  ASSERT_TRUE(Bd09ToGcj02({116.404, 39.915}, &out));
  ExpectPointNear(out, {116.39762729119315, 39.90865673957631}, kForwardTolerance, "bd->gcj");
}

TEST(DatumConversionTest, ReferencePointsBothWays) {
  for (const ReferencePoint& p : kReferencePoints) {
    CoordPoint out;
    ASSERT_TRUE(Wgs84ToGcj02(p.wgs84, &out)) << p.name;
    ExpectPointNear(out, p.gcj02, kForwardTolerance, std::string(p.name) + " wgs->gcj");
    ASSERT_TRUE(Gcj02ToBd09(p.gcj02, &out)) << p.name;
    ExpectPointNear(out, p.bd09, kForwardTolerance, std::string(p.name) + " gcj->bd");
    ASSERT_TRUE(Wgs84ToBd09(p.wgs84, &out)) << p.name;
    ExpectPointNear(out, p.bd09, kForwardTolerance, std::string(p.name) + " wgs->bd");
    ASSERT_TRUE(Gcj02ToWgs84(p.gcj02, &out)) << p.name;
    ExpectPointNear(out, p.wgs84, kInverseTolerance, std::string(p.name) + " gcj->wgs");
    // BD-09 back to GCJ-02 is only an approximate inverse of the forward step.
    ASSERT_TRUE(Bd09ToGcj02(p.bd09, &out)) << p.name;
    ExpectPointNear(out, p.gcj02, 2e-6, std::string(p.name) + " bd->gcj");
    ASSERT_TRUE(Bd09ToWgs84(p.bd09, &out)) << p.name;
    // The widest limit, with room for both the approximate step out of BD-09 and the search from
    // GCJ-02 to WGS-84.
    ExpectPointNear(out, p.wgs84, 3e-6, std::string(p.name) + " bd->wgs");
  }
}

TEST(DatumConversionTest, CopyKeepsThePointExactly) {
  // More than six decimals, so a copy that went through the text format would lose digits and
  // fail.
  CoordPoint out{0, 0};
  ASSERT_TRUE(CopyCoordinates({116.1234567891, -39.9876543219}, &out));
  EXPECT_EQ(out.longitude, 116.1234567891);
  EXPECT_EQ(out.latitude, -39.9876543219);
}

TEST(DatumConversionTest, ForwardMatchesPublishedFormulaAcrossChina) {
  // Steps that are not whole degrees matter: at whole values of x the sines of x, 2x and 6x times
  // pi are all zero, and a whole-degree grid would leave those terms unchecked.
  for (double lng = 73.0; lng <= 135.0; lng += 0.77) {
    for (double lat = 18.0; lat <= 54.0; lat += 0.61) {
      CoordPoint out;
      ASSERT_TRUE(Wgs84ToGcj02({lng, lat}, &out));
      CoordPoint expected = PublishedWgs84ToGcj02(lng, lat);
      ASSERT_NEAR(out.longitude, expected.longitude, kForwardTolerance) << lng << "," << lat;
      ASSERT_NEAR(out.latitude, expected.latitude, kForwardTolerance) << lng << "," << lat;
    }
  }
}

TEST(DatumConversionTest, RoundTripsAcrossChina) {
  // The largest error is collected over the whole grid, nearly 79,000 points, and checked once at
  // the end, so a failure reports how far off the search gets.
  double worst = 0;
  for (double lng = 73.0; lng <= 135.0; lng += 0.193) {
    for (double lat = 18.0; lat <= 54.0; lat += 0.147) {
      CoordPoint start{lng, lat};
      CoordPoint gcj02, wgs84, bd09, gcj02_again;
      ASSERT_TRUE(Wgs84ToGcj02(start, &gcj02));
      ASSERT_TRUE(Gcj02ToWgs84(gcj02, &wgs84)) << lng << "," << lat;
      worst = std::fmax(
          worst, std::fmax(std::fabs(wgs84.longitude - lng), std::fabs(wgs84.latitude - lat)));
      // The BD-09 trip starts from the forward GCJ-02 result, not from the searched point, so the
      // search error does not count against its 2e-6 limit.
      ASSERT_TRUE(Gcj02ToBd09(gcj02, &bd09));
      ASSERT_TRUE(Bd09ToGcj02(bd09, &gcj02_again));
      ASSERT_NEAR(gcj02_again.longitude, gcj02.longitude, 2e-6) << lng << "," << lat;
      ASSERT_NEAR(gcj02_again.latitude, gcj02.latitude, 2e-6) << lng << "," << lat;
    }
  }
  EXPECT_LT(worst, kInverseTolerance);
}

// Near a quarter edge of its box the plain bisection keeps the wrong quarter
// and ends almost 0.008 degrees away from this point.
TEST(DatumConversionTest, InverseFindsPointsTheBisectionMisses) {
  CoordPoint out;
  // A grid can step over such a spot, so this one is fixed. An error of 0.008 degrees is about
  // 7,000 times the tolerance.
  ASSERT_TRUE(Gcj02ToWgs84({112.491719, 36.175515}, &out));
  ExpectPointNear(out, {112.485399647543, 36.175499608697}, kInverseTolerance, "gcj->wgs");
}

TEST(DatumConversionTest, UnusablePointsFailInsteadOfGivingGarbage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  CoordPoint out;
  // At the pole the longitude offset is unbounded.
  EXPECT_FALSE(Wgs84ToGcj02({10.0, 90.0}, &out));
  EXPECT_FALSE(Wgs84ToBd09({10.0, 90.0}, &out));
  // At latitude 89.99 a degree of longitude is only about 19 metres long, so an offset of some
  // hundred metres moves the point by tens of degrees.
  EXPECT_FALSE(Gcj02ToWgs84({10.0, 89.99}, &out));
  // From here on a nan in either coordinate, or in both, must be reported as a failure and not
  // passed on as a result.
  EXPECT_FALSE(Wgs84ToGcj02({nan, 39.9}, &out));
  EXPECT_FALSE(Gcj02ToWgs84({116.4, nan}, &out));
  EXPECT_FALSE(Gcj02ToBd09({nan, nan}, &out));
  EXPECT_FALSE(Bd09ToGcj02({116.4, nan}, &out));
  EXPECT_FALSE(Bd09ToWgs84({nan, 39.9}, &out));
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
