/*
 * Checks the conversion of coordinates between three datums at several levels: converter lookup,
 * single points, "latitude,longitude" texts, addresses that end in such a text, and the helpers
 * that find coordinates inside JSON text. Point literals give longitude first while texts give
 * latitude first, so the same place looks swapped between the two. Failures are compared with the
 * exact captured log records and with what is left in the output argument. The log level flag_v is
 * shared by the whole process, so the fixture resets it between tests.
 */
#include "sdk/rux/utils/coord_trans.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "common/tarvel/base/logging.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace rux {
namespace {

using testing::RecordTexts;
using testing::StderrCapture;
using testing::TempDir;
using testing::WriteFileText;

// Expected points and texts were computed once with python3 from a plain
// transcription of the widely published GCJ-02 and BD-09 formulas (texts
// rounded to six decimals).

class CoordTransTest : public ::testing::Test {
 protected:
  // Left at 1, flag_v would add progress records to the lists that other tests compare exactly,
  // such as the empty ones for addresses without coordinates.
  void TearDown() override { flag_v = 0; }
};

std::vector<std::string> Texts(StderrCapture* capture) { return RecordTexts(capture->Lines()); }

TEST_F(CoordTransTest, EveryPairOfKnownDatumsConverts) {
  // One place in each datum; rows of `tolerance` are indexed [from][to]. The
  // backward steps are searches or approximate inverses.
  const CoordPoint place[] = {{116.397128, 39.916527},
                              {116.403372494025, 39.917930749246},
                              {116.409739336982, 39.924269294015}};
  // The zero diagonal demands an exact copy when both datums are the same. Entry [1][0] leaves
  // 1.1e-6 for the search from GCJ-02 back to WGS-84, while the forward steps above the diagonal
  // must agree to 1e-9.
  const double tolerance[3][3] = {{0, 1e-9, 1e-9}, {1.1e-6, 0, 1e-9}, {2e-6, 1e-6, 0}};
  // The datum constants also index `place` and `tolerance`, so the tables rely on WGS-84, GCJ-02
  // and BD-09 being 0, 1 and 2.
  for (int from : {kCoordSysWgs84, kCoordSysGcj02, kCoordSysBd09}) {
    for (int to : {kCoordSysWgs84, kCoordSysGcj02, kCoordSysBd09}) {
      CoordConverter converter = nullptr;
      EXPECT_TRUE(FindCoordConverter(from, to, &converter));
      CoordPoint out{0, 0};
      ASSERT_TRUE(ConvertCoordinates(from, to, place[from], &out)) << from << "->" << to;
      EXPECT_NEAR(out.longitude, place[to].longitude, tolerance[from][to]) << from << "->" << to;
      EXPECT_NEAR(out.latitude, place[to].latitude, tolerance[from][to]) << from << "->" << to;
    }
  }
}

TEST_F(CoordTransTest, PairsWithUnknownDatumHaveNoConverter) {
  // 3 is the unknown datum itself, so even unknown to unknown has no converter. 4 and -1 lie just
  // outside the valid codes.
  for (int datum : {0, 1, 2, 3}) {
    CoordConverter found = nullptr;
    EXPECT_FALSE(FindCoordConverter(datum, kCoordSysUnknown, &found));
    EXPECT_FALSE(FindCoordConverter(kCoordSysUnknown, datum, &found));
    EXPECT_FALSE(FindCoordConverter(datum, 4, &found));
    EXPECT_FALSE(FindCoordConverter(-1, datum, &found));
    // Still null after four failed lookups, so a failure does not write to the result.
    EXPECT_EQ(found, nullptr);
  }
}

TEST_F(CoordTransTest, ConvertPointFailuresAreLogged) {
  CoordPoint out{0, 0};
  StderrCapture capture;
  EXPECT_FALSE(ConvertCoordinates(kCoordSysWgs84, kCoordSysUnknown, {116.4, 39.9}, &out));
  EXPECT_FALSE(ConvertCoordinates(7, kCoordSysBd09, {116.4, 39.9}, &out));
  // Longitude 10 at latitude 90: the longitude offset is divided by the cosine of the latitude,
  // which is almost zero there. The record names the point latitude first and with six decimals.
  EXPECT_FALSE(ConvertCoordinates(kCoordSysWgs84, kCoordSysGcj02, {10.0, 90.0}, &out));
  EXPECT_EQ(Texts(&capture),
            (std::vector<std::string>{
                "Unsupported coordinates system conversion. from = 0 to = 3",
                "Unsupported coordinates system conversion. from = 7 to = 2",
                "Failed converting coordinates from 0 to 1 for 90.000000,10.000000",
            }));
}

TEST_F(CoordTransTest, ConvertText) {
  struct Case {
    int from;
    int to;
    std::string text;
    std::string converted;
  };
  // Input rounding can show in the last digit. The first row gives latitude 39.924269, but the
  // third starts from 39.917931, which is 39.917930749 rounded up, and that small shift is enough
  // to end at 39.924270. The last two rows show that equal datums still reformat the text to six
  // decimals.
  const Case cases[] = {
      {kCoordSysWgs84, kCoordSysBd09, "39.916527,116.397128", "39.924269,116.409739"},
      {kCoordSysWgs84, kCoordSysGcj02, "31.2304,121.4737", "31.228458,121.478223"},
      {kCoordSysGcj02, kCoordSysBd09, "39.917931,116.403372", "39.924270,116.409739"},
      {kCoordSysBd09, kCoordSysGcj02, "39.924269,116.409739", "39.917930,116.403372"},
      {kCoordSysBd09, kCoordSysBd09, "39.9,116.4", "39.900000,116.400000"},
      {kCoordSysWgs84, kCoordSysWgs84, " 39.1234567, -1", "39.123457,-1.000000"},
  };
  for (const Case& c : cases) {
    std::string out = "untouched";
    ASSERT_TRUE(ConvertCoordinatesText(c.from, c.to, c.text, &out)) << c.text;
    EXPECT_EQ(out, c.converted) << c.from << "->" << c.to << " " << c.text;
  }
}

TEST_F(CoordTransTest, ConvertTextFailuresAreLoggedAndLeaveOutputAlone) {
  std::string out = "untouched";
  StderrCapture capture;
  EXPECT_FALSE(ConvertCoordinatesText(kCoordSysUnknown, kCoordSysBd09, "39.9,116.4", &out));
  // The pair is checked before the text.
  EXPECT_FALSE(ConvertCoordinatesText(kCoordSysBd09, kCoordSysUnknown, "nonsense", &out));
  EXPECT_FALSE(ConvertCoordinatesText(kCoordSysWgs84, kCoordSysBd09, "39.9", &out));
  // Latitude 90 is within range, so this text parses and only the conversion fails. The record
  // quotes the text as given, "90,10", not the six-decimal form logged for a point.
  EXPECT_FALSE(ConvertCoordinatesText(kCoordSysWgs84, kCoordSysGcj02, "90,10", &out));
  EXPECT_EQ(Texts(&capture), (std::vector<std::string>{
                                 "Unsupported coordinates system conversion. from = 3 to = 2",
                                 "Unsupported coordinates system conversion. from = 2 to = 3",
                                 "Invalid coordinates string: 39.9",
                                 "Failed converting coordinates from 0 to 1 for 90,10",
                             }));
  EXPECT_EQ(out, "untouched");
}

TEST_F(CoordTransTest, AddressGetsItsTrailingCoordinatesInBd09) {
  struct Case {
    int from;
    std::string address;
    std::string transformed;
  };
  // The cut is made at the second comma from the end, so "a,b,39.9,116.4" keeps "a,b," and empty
  // leading fields survive. An address already in BD-09 keeps its values but gets six decimals.
  const Case cases[] = {
      {kCoordSysWgs84, ",,,,,,39.916527,116.397128", ",,,,,,39.924269,116.409739"},
      {kCoordSysGcj02, "Chang'an Avenue 1,39.917931,116.403372",
       "Chang'an Avenue 1,39.924270,116.409739"},
      {kCoordSysBd09, "Street,39.9,116.4", "Street,39.900000,116.400000"},
      {kCoordSysWgs84, ",39.9,116.4", ",39.907734,116.412628"},
      {kCoordSysWgs84, "a,b,39.9,116.4", "a,b,39.907734,116.412628"},
  };
  for (const Case& c : cases) {
    std::string out;
    TransformAddressCoordinates(c.from, c.address, &out);
    EXPECT_EQ(out, c.transformed) << c.address;
  }
}

TEST_F(CoordTransTest, AddressThatCannotBeConvertedIsKeptUnchanged) {
  struct Case {
    int from;
    std::string address;
    std::vector<std::string> records;
  };
  // With fewer than two commas there is no address part in front of a pair, so "39.9,116.4" is
  // kept without a record. "Street,39.9," has two commas, so its tail "39.9," is parsed, rejected
  // and logged.
  const Case cases[] = {
      {kCoordSysWgs84, "", {}},
      {kCoordSysWgs84, "Street", {}},
      {kCoordSysWgs84, "39.9,116.4", {}},
      {kCoordSysWgs84, ",116.4", {}},
      {kCoordSysWgs84, "Street,north,east", {"Invalid coordinates string: north,east"}},
      {kCoordSysWgs84, "Street,39.9,", {"Invalid coordinates string: 39.9,"}},
      {kCoordSysWgs84, "Pole,90,10", {"Failed converting coordinates from 0 to 2 for 90,10"}},
      {kCoordSysUnknown,
       "Street,39.9,116.4",
       {"Unsupported coordinates system conversion. from = 3 to = 2"}},
  };
  for (const Case& c : cases) {
    // The stale text must be replaced by the address even on failure, unlike
    // ConvertCoordinatesText, which leaves its output alone.
    std::string out = "stale";
    StderrCapture capture;
    TransformAddressCoordinates(c.from, c.address, &out);
    EXPECT_EQ(Texts(&capture), c.records) << c.address;
    EXPECT_EQ(out, c.address);
  }
}

TEST_F(CoordTransTest, AddressProgressIsVerbose) {
  flag_v = 1;
  StderrCapture capture;
  std::string out;
  TransformAddressCoordinates(kCoordSysWgs84, "Street,39.9,116.4", &out);
  // No coordinates are found here, so this call logs its start but no finish: three records for
  // two calls.
  TransformAddressCoordinates(kCoordSysWgs84, "Street", &out);
  EXPECT_EQ(Texts(&capture), (std::vector<std::string>{
                                 "Transforming address coordinates ...",
                                 "Finished transforming address coordinates",
                                 "Transforming address coordinates ...",
                             }));
}

TEST_F(CoordTransTest, AddressCanBeRewrittenInPlace) {
  std::string address = "Street,39.9,116.4";
  // Input and output are the same string, so storing the result must not destroy text that is
  // still needed, such as the "Street," prefix.
  TransformAddressCoordinates(kCoordSysWgs84, address, &address);
  EXPECT_EQ(address, "Street,39.907734,116.412628");
}

TEST_F(CoordTransTest, ResultHookOnlyLogs) {
  std::string output = "given output";
  StderrCapture capture;
  // The value holds a convertible address, yet the output stays as given. The path that does not
  // exist causes no record either, and both records appear with flag_v at 0.
  TransformCoordinates(kCoordSysWgs84, R"({"startPoint":"a,39.9,116.4"})", &output, "/nonexistent");
  EXPECT_EQ(Texts(&capture), (std::vector<std::string>{"Start coordinates transform ...",
                                                       "Finished coordinates transform"}));
  EXPECT_EQ(output, "given output");
}

// `[^"]*` keeps a match inside one quoted value. Both numbers need digits on each side of the
// point, and the match ends at a digit, before the closing quote.
const char kSuffix[] = R"(:*[^"]*[0-9][0-9]*\.[0-9][0-9]*,[0-9][0-9]*\.[0-9][0-9]*)";

std::string Branch(const std::string& name) { return "\"" + name + "\":\"" + kSuffix; }

TEST_F(CoordTransTest, PatternFromFieldsFile) {
  TempDir dir;
  // Five lines hold three names: the empty line and the one with only a tab and a carriage return
  // add no branch. Whitespace around names is dropped, and the last line counts without a line
  // end.
  WriteFileText(dir.File("cst_fields"), "  origin \n\n\t\r\ndest\r\n\v\fvia\f");
  std::string pattern = "stale";
  BuildCoordinatePattern(dir.File("cst_fields"), &pattern);
  EXPECT_EQ(pattern, Branch("origin") + "|" + Branch("dest") + "|" + Branch("via"));

  // A file that exists but names no field gives an empty pattern; the built-in names are used only
  // when the file cannot be read.
  WriteFileText(dir.File("empty"), " \n\n");
  BuildCoordinatePattern(dir.File("empty"), &pattern);
  EXPECT_EQ(pattern, "");
}

TEST_F(CoordTransTest, PatternFromBuiltInNamesWhenFileIsMissing) {
  std::string pattern;
  BuildCoordinatePattern("/nonexistent/cst_fields", &pattern);
  EXPECT_EQ(pattern, Branch("startPoint") + "|" + Branch("endPoint") + "|" + Branch("from") + "|" +
                         Branch("to"));

  RE2 fields(pattern);
  ASSERT_TRUE(fields.ok());
  std::string found;
  // The added parentheses form the one capturing group, so `found` receives the whole match
  // whichever branch applies.
  ASSERT_TRUE(RE2::PartialMatch(R"({"city":"x","endPoint":"Gate,39.9,116.4","n":1})",
                                "(" + pattern + ")", &found));
  EXPECT_EQ(found, R"("endPoint":"Gate,39.9,116.4)");
  EXPECT_FALSE(RE2::PartialMatch(R"({"endPoint":"Gate"})", fields));
}

TEST_F(CoordTransTest, SplitCoordinateValue) {
  struct Case {
    std::string text;
    std::string prefix;
    std::string coordinates;
  };
  // The last pair in the text wins, and its first number keeps all its digits: 39.9, not 9.9 with
  // a 3 left in the prefix. A minus sign stays in the prefix, and text after the pair goes to
  // neither output.
  const Case cases[] = {
      {R"("startPoint":"Gate,39.916527,116.397128)", R"("startPoint":"Gate,)",
       "39.916527,116.397128"},
      {"39.9,116.4", "", "39.9,116.4"},
      {"a 1.5,2.5 b 39.9,116.4", "a 1.5,2.5 b ", "39.9,116.4"},
      {"x-39.9,116.4 tail", "x-", "39.9,116.4"},
  };
  for (const Case& c : cases) {
    std::string prefix = "stale";
    std::string coordinates = "stale";
    SplitCoordinateValue(c.text, &prefix, &coordinates);
    EXPECT_EQ(prefix, c.prefix) << c.text;
    EXPECT_EQ(coordinates, c.coordinates) << c.text;
  }
  // Without two decimal numbers joined by a comma neither output is written. "39.9,116" lacks a
  // fraction in the second number, and "39.,116.4" lacks a digit after the first point.
  for (const std::string text : {"", "Gate", "39.9", "39,116", "39.9,116", "39.,116.4"}) {
    std::string prefix = "stale prefix";
    std::string coordinates = "stale coordinates";
    SplitCoordinateValue(text, &prefix, &coordinates);
    EXPECT_EQ(prefix, "stale prefix") << text;
    EXPECT_EQ(coordinates, "stale coordinates") << text;
  }
}

}  // namespace
}  // namespace rux
}  // namespace tarvel
