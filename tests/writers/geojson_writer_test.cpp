/*
 * Tests the GeoJSON page writer by building potrace path lists by hand, writing them into a memory
 * stream and comparing the text byte for byte. A Python reader script then loads the same text
 * with Shapely and prints a one-line summary, so each test checks both the exact format and that a
 * GIS reader accepts it. Paths are linked by hand through next, childlist and sibling, as the
 * tracing library links them, and the writer must turn that tree into features. SettingsScope
 * resets the render settings at the start and end of every test, because the number format depends
 * on them.
 */
#include "writers/geojson_writer.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hand_built_paths.h"
#include "support/test_support.h"
#include "trace/render_settings.h"

namespace {

using hand_built::corner;
using hand_built::curve;
using hand_built::MemoryStream;
using hand_built::Path;
using hand_built::rectangle;
using hand_built::SettingsScope;

// Wraps the first path in a one-entry PathList and expects the writer to return 0. text() flushes
// the stream before reading it, so the whole page is seen.
std::string geojson_of(const potrace_path_t* first, const OutputDimensions& dimensions) {
  MemoryStream out;
  EXPECT_EQ(geojson_page(out.get(), PathList{first, 0x00ff00}, dimensions), 0);
  return out.text();
}

// Has Shapely read the file; returns its summary line, or its complaint.
std::string read_back(const std::string& json, const std::string& raster_arguments = "") {
  return hand_built::read_with_script("read_geojson.py", "drawing.json", json, raster_arguments);
}

// Every page starts with kHead and ends with kTail; with no features they meet as "[\n\n]", which
// is the expected empty collection.
const char kHead[] = "{\n\"type\": \"FeatureCollection\",\n\"features\": [\n";
const char kTail[] = "\n]\n}\n";

// Expected text of one Polygon feature: the first ring follows the opening bracket directly, later
// rings are preceded by ",\n". The feature has no trailing separator, so callers join features
// with ",\n".
std::string feature(const std::vector<std::string>& rings) {
  std::string text =
      "{ \"type\": \"Feature\",\n"
      "  \"properties\": { },\n"
      "  \"geometry\": {\n"
      "    \"type\": \"Polygon\",\n"
      "    \"coordinates\": [\n";
  for (size_t i = 0; i < rings.size(); ++i) text += (i ? ",\n      [" : "      [") + rings[i] + " ]";
  return text + "    ]\n  }\n}";
}

TEST(GeojsonPage, EmptyListGivesACollectionWithoutFeatures) {
  SettingsScope scope;
  const std::string json = geojson_of(nullptr, test_support::raster_frame_dimensions(2, 2));
  EXPECT_EQ(json, "{\n\"type\": \"FeatureCollection\",\n\"features\": [\n\n]\n}\n");
  EXPECT_EQ(read_back(json), "features 0 rings 0 points 0\n");
}

// The ring starts at the end point of the last segment, (1, 0), and each corner adds its vertex
// and its end: 1 + 4 × 2 = 9 points, closing where it began.
TEST(GeojsonPage, SquareOfFourCornersIsARingOfNinePoints) {
  SettingsScope scope;
  Path square({corner({2, 0}, {2, 1}), corner({2, 2}, {1, 2}), corner({0, 2}, {0, 1}), corner({0, 0}, {1, 0})});
  const std::string json = geojson_of(square.get(), test_support::raster_frame_dimensions(2, 2));
  EXPECT_EQ(json, std::string(kHead) +
                      feature({"[1.0, 0.0], [2.0, 0.0], [2.0, 1.0], [2.0, 2.0], [1.0, 2.0], [0.0, 2.0], [0.0, 1.0], "
                               "[0.0, 0.0], [1.0, 0.0]"}) +
                      kTail);
  EXPECT_EQ(read_back(json), "features 1 rings 1 points 9\n");
}

// A square with a hole that holds an island, and a second square beside it:
// the hole is the outline's second ring, the island a feature of its own
// that follows its parent.
TEST(GeojsonPage, IslandsInsideHolesBecomeFeaturesAfterTheirParent) {
  // Each rectangle of two corners gives 1 + 2 × 2 = 5 points, so four rings give 20. The hole is
  // clockwise and signed '-', the others keep the '+' that Path sets.
  SettingsScope scope;
  Path outer(rectangle(0, 0, 4, 4));
  Path hole(rectangle(1, 1, 3, 3, true));
  Path island(rectangle(1.5, 1.5, 2.5, 2.5));
  Path beside(rectangle(5, 0, 6, 1));
  outer.get()->next = hole.get();
  hole.get()->next = island.get();
  island.get()->next = beside.get();
  outer.get()->childlist = hole.get();
  hole.get()->childlist = island.get();
  outer.get()->sibling = beside.get();
  hole.get()->sign = '-';
  const std::string json = geojson_of(outer.get(), test_support::raster_frame_dimensions(6, 4));
  EXPECT_EQ(json, std::string(kHead) +
                      feature({"[0.0, 0.0], [4.0, 0.0], [4.0, 4.0], [0.0, 4.0], [0.0, 0.0]",
                               "[1.0, 1.0], [1.0, 3.0], [3.0, 3.0], [3.0, 1.0], [1.0, 1.0]"}) +
                      ",\n" + feature({"[1.5, 1.5], [2.5, 1.5], [2.5, 2.5], [1.5, 2.5], [1.5, 1.5]"}) + ",\n" +
                      feature({"[5.0, 0.0], [6.0, 0.0], [6.0, 1.0], [5.0, 1.0], [5.0, 0.0]"}) + kTail);
  EXPECT_EQ(read_back(json), "features 3 rings 4 points 20\n");
}

// One format case: the grid unit and the two axis scales it sets, and the text expected for the
// first point.
struct NumberFormatCase {
  const char* name;
  double grid_unit;
  double axis_scale_x, axis_scale_y;
  const char* first_point;
};

class GeojsonNumberFormat : public testing::TestWithParam<NumberFormatCase> {};

// The decimals follow the grid unit and the smaller axis scale; only the
// format changes, the placement is the identity in every case.
TEST_P(GeojsonNumberFormat, ShowsOneGridStepOfTheOutput) {
  const NumberFormatCase& c = GetParam();
  SettingsScope scope;
  render_settings.grid_unit = c.grid_unit;
  OutputDimensions dimensions = test_support::raster_frame_dimensions(4, 4);
  dimensions.placement.axis_scale_x = c.axis_scale_x;
  dimensions.placement.axis_scale_y = c.axis_scale_y;
  // A single corner whose vertex and end are both (3, 4), so the ring's first two points are that
  // same point.
  Path point({corner({3, 4}, {3, 4})});
  const std::string json = geojson_of(point.get(), dimensions);
  EXPECT_NE(json.find(std::string("\n      [") + c.first_point + ", " + c.first_point), std::string::npos) << json;
}

// With grid unit 10, scale 1 gives one decimal and scale 0.05 gives three; a grid of 1 or coarser,
// a zero or negative grid, or a zero scale give none. A grid unit of 1e25 falls back to exponent
// notation.
INSTANTIATE_TEST_SUITE_P(
    Settings, GeojsonNumberFormat,
    testing::Values(NumberFormatCase{"defaults", 10, 1, 1, "[3.0, 4.0]"},
                    NumberFormatCase{"small_axis_scale", 10, 0.05, 0.05, "[3.000, 4.000]"},
                    NumberFormatCase{"smaller_scale_counts", 10, -2, 0.5, "[3.00, 4.00]"},
                    NumberFormatCase{"grid_100", 100, 1, 1, "[3.00, 4.00]"},
                    NumberFormatCase{"grid_1", 1, 1, 1, "[3, 4]"},
                    NumberFormatCase{"coarse_grid", 0.1, 1, 1, "[3, 4]"},
                    NumberFormatCase{"grid_0", 0, 1, 1, "[3, 4]"},
                    NumberFormatCase{"axis_scale_0", 10, 0, 1, "[3, 4]"},
                    NumberFormatCase{"negative_grid", -10, 1, 1, "[3, 4]"},
                    NumberFormatCase{"beyond_20_decimals", 1e25, 1, 1, "[3.000000e+00, 4.000000e+00]"}),
    [](const testing::TestParamInfo<NumberFormatCase>& info) { return std::string(info.param.name); });

// Parses only the first ring: the text after its seven-character opening "      [" up to the first
// " ]". Each point is read as bracket, x, comma, y, bracket, then the comma before the next point;
// reading stops when the text runs out.
std::vector<potrace_dpoint_t> ring_points(const std::string& json) {
  std::vector<potrace_dpoint_t> points;
  const size_t start = json.find("      [");
  const size_t end = json.find(" ]", start);
  std::istringstream in(json.substr(start + 7, end - start - 7));
  char bracket, comma;
  potrace_dpoint_t p;
  while (in >> bracket >> p.x >> comma >> p.y >> bracket) {
    points.push_back(p);
    in >> comma;
  }
  return points;
}

potrace_dpoint_t lerp(potrace_dpoint_t a, potrace_dpoint_t b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// The point at t by repeated interpolation of the control polygon.
potrace_dpoint_t de_casteljau(potrace_dpoint_t p0, potrace_dpoint_t p1, potrace_dpoint_t p2, potrace_dpoint_t p3,
                              double t) {
  const potrace_dpoint_t a = lerp(p0, p1, t), b = lerp(p1, p2, t), c = lerp(p2, p3, t);
  return lerp(lerp(a, b, t), lerp(b, c, t), t);
}

// A quarter turn with margins and an offset origin: the curve is sampled
// after placement, eight points from its start (exclusive) to its end.
TEST(GeojsonPage, SamplesEachCurveAtEightPlacedPoints) {
  // The very fine grid unit makes the writer print six decimals, so the samples can be compared to
  // 1e-6.
  SettingsScope scope;
  render_settings.grid_unit = 1e6;
  OutputDimensions dimensions = test_support::raster_frame_dimensions(8, 8);
  PlacementTransform& t = dimensions.placement;
  t.origin[0] = 10;
  t.origin[1] = 1;
  t.x_dir[0] = 0;
  t.x_dir[1] = 2;
  t.y_dir[0] = -2;
  t.y_dir[1] = 0;
  dimensions.margin_left = 3;
  dimensions.margin_bottom = 5;
  // Placement maps (x, y) to (10 + 3 − 2y, 1 + 5 + 2x): origin plus margin, with x_dir (0, 2) and
  // y_dir (−2, 0). For example the vertex (4, 0) lands at (13, 14).
  auto placed = [](potrace_dpoint_t p) { return potrace_dpoint_t{13 - 2 * p.y, 6 + 2 * p.x}; };
  const potrace_dpoint_t p0{0, 0}, c0{0, 2}, c1{2, 4}, c2{4, 4}, vertex{4, 0};
  // The curve starts at p0 because the closing corner ends there.
  Path path({curve(c0, c1, c2), corner(vertex, p0)});
  const std::string json = geojson_of(path.get(), dimensions);

  const std::vector<potrace_dpoint_t> points = ring_points(json);
  // One start point, eight curve samples, then the corner's vertex and end.
  ASSERT_EQ(points.size(), 1u + 8 + 2) << json;
  std::vector<potrace_dpoint_t> expected = {placed(p0)};
  for (int k = 1; k <= 8; ++k) expected.push_back(de_casteljau(placed(p0), placed(c0), placed(c1), placed(c2), k / 8.0));
  expected.push_back(placed(vertex));
  expected.push_back(placed(p0));
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(points[i].x, expected[i].x, 1e-6) << "point " << i;
    EXPECT_NEAR(points[i].y, expected[i].y, 1e-6) << "point " << i;
  }
  // The curve end c2 = (4, 4) places to (5, 14), the vertex to (13, 14) and p0 to (13, 6); all
  // must be printed exactly.
  EXPECT_NE(json.find(", [5.000000, 14.000000], [13.000000, 14.000000], [13.000000, 6.000000] ]"), std::string::npos)
      << "the last sample is the curve's end point exactly: " << json;
  EXPECT_EQ(read_back(json), "features 1 rings 1 points 11\n");
}

// Every polygon of a traced drawing must be valid for a GIS reader, and the
// polygons filled with their holes must give back the raster.
TEST(GeojsonPage, ReaderFillsTheTracedRasterBack) {
  // The script fills the polygons and their holes back into drawing.png at the raster size, which
  // is compared with the traced bitmap as black-pixel overlap.
  SettingsScope scope;
  const int width = 400, height = 300;
  const test_support::TestBitmap drawing = test_support::make_line_art(width, height);
  const TracedLayer traced = test_support::trace(drawing);
  test_support::TempDir dir;
  drawing.write_pbm(dir / "drawing.pbm");
  const std::string json =
      geojson_of(traced.paths().first, test_support::raster_frame_dimensions(width, height));
  const std::string summary = read_back(json, " --raster " + std::to_string(width) + " " + std::to_string(height) +
                                                  " '" + (dir / "drawing.png").string() + "'");
  // A summary starting with "features " shows the reader did not fail; a failure message would
  // start otherwise.
  ASSERT_EQ(summary.rfind("features ", 0), 0u) << summary;
  std::string diagnostics;
  EXPECT_GT(test_support::black_pixel_iou(dir / "drawing.png", dir / "drawing.pbm", &diagnostics), 0.95)
      << diagnostics;
}

}  // namespace
