/*
 * Tests the DXF writer's text and what an ezdxf reading script makes of it. Covered are headers
 * and corner-only polylines byte for byte, holes as polylines of their own, margins and placement
 * under output scale, arc bulges, and biarcs for Bézier segments. Also covered are palette
 * matching of colour layers and a traced drawing read back against its raster. The helpers split
 * the text into code and value pairs and collect each VERTEX's x, y and bulge for the geometric
 * checks.
 */
#include "writers/dxf_writer.h"

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hand_built_paths.h"
#include "support/test_support.h"
#include "trace/layer_table.h"
#include "trace/render_settings.h"

namespace {

using hand_built::corner;
using hand_built::curve;
using hand_built::MemoryStream;
using hand_built::Path;
using hand_built::rectangle;
using hand_built::SettingsScope;

// Only dxf_page is called, with no init or term, yet the expected texts below hold the whole file
// from header to EOF.
std::string dxf_of(const PathList& paths, const OutputDimensions& dimensions) {
  MemoryStream out;
  EXPECT_EQ(dxf_page(out.get(), paths, dimensions), 0);
  return out.text();
}

// Writes the text as a file and has ezdxf read and audit it; returns the
// reader's summary line, or its complaints.
std::string read_back(const std::string& dxf, const std::string& raster_arguments = "") {
  return hand_built::read_with_script("read_dxf.py", "drawing.dxf", dxf, raster_arguments);
}

struct Group {
  int code;
  std::string value;
};

std::vector<Group> groups_of(const std::string& dxf) {
  std::vector<Group> groups;
  std::istringstream in(dxf);
  std::string code, value;
  while (std::getline(in, code) && std::getline(in, value)) groups.push_back({std::stoi(code), value});
  return groups;
}

struct Vertex {
  double x, y, bulge;
};

std::vector<Vertex> vertices_of(const std::string& dxf) {
  std::vector<Vertex> vertices;
  for (const Group& g : groups_of(dxf)) {
    // Groups before the first VERTEX belong to the header or POLYLINE and are skipped. Each VERTEX
    // starts a record, with bulge 0 unless a 42 group follows.
    if (g.code == 0 && g.value == "VERTEX") vertices.push_back({});
    if (vertices.empty()) continue;
    if (g.code == 10) vertices.back().x = std::stod(g.value);
    if (g.code == 20) vertices.back().y = std::stod(g.value);
    if (g.code == 42) vertices.back().bulge = std::stod(g.value);
  }
  return vertices;
}

// Extents 0 to 2 in x and y, from the 2 × 2 raster frame with no margins.
const char kHeaderTo2x2[] =
    "999\nDXF data, created by\n"
    "  0\nSECTION\n  2\nHEADER\n"
    "  9\n$ACADVER\n  1\nAC1006\n"
    "  9\n$EXTMIN\n 10\n0.000000\n 20\n0.000000\n 30\n0.000000\n"
    "  9\n$EXTMAX\n 10\n2.000000\n 20\n2.000000\n 30\n0.000000\n"
    "  0\nENDSEC\n"
    "  0\nSECTION\n  2\nENTITIES\n";

// A straight vertex on layer 0 with bulge 0, as the writer prints corner points.
std::string vertex_text(const char* x, const char* y) {
  return std::string("  0\nVERTEX\n  8\n0\n 10\n") + x + "\n 20\n" + y + "\n 42\n0.000000\n";
}

// Each corner segment gives its start and its corner; the path starts at the last segment's end
// (1, 0), so four corners give eight vertices, all with bulge 0.
TEST(DxfPage, WritesASquareOfCornersAsEightPlainVertices) {
  SettingsScope scope;
  Path square({corner({2, 0}, {2, 1}), corner({2, 2}, {1, 2}), corner({0, 2}, {0, 1}), corner({0, 0}, {1, 0})});
  const std::string dxf = dxf_of(PathList{square.get(), 0}, test_support::raster_frame_dimensions(2, 2));
  EXPECT_EQ(dxf, std::string(kHeaderTo2x2) + "  0\nPOLYLINE\n  8\n0\n 66\n1\n 70\n1\n" +
                     vertex_text("1.000000", "0.000000") + vertex_text("2.000000", "0.000000") +
                     vertex_text("2.000000", "1.000000") + vertex_text("2.000000", "2.000000") +
                     vertex_text("1.000000", "2.000000") + vertex_text("0.000000", "2.000000") +
                     vertex_text("0.000000", "1.000000") + vertex_text("0.000000", "0.000000") +
                     "  0\nSEQEND\n  0\nENDSEC\n  0\nEOF\n");
  EXPECT_EQ(read_back(dxf), "polylines 1 closed 1 vertices 8\n");
}

TEST(DxfPage, EmptyListGivesHeaderAndEmptyEntities) {
  SettingsScope scope;
  // With no paths, the ENTITIES section closes at once.
  const std::string dxf = dxf_of(PathList{}, test_support::raster_frame_dimensions(2, 2));
  EXPECT_EQ(dxf, std::string(kHeaderTo2x2) + "  0\nENDSEC\n  0\nEOF\n");
  EXPECT_EQ(read_back(dxf), "polylines 0 closed 0 vertices 0\n");
}

TEST(DxfPage, WritesHolesAsPolylinesOfTheirOwn) {
  SettingsScope scope;
  Path outer(rectangle(0, 0, 2, 2));
  Path hole(rectangle(0.5, 0.5, 1.5, 1.5, true));
  // The hole is linked both as the next path and as the outline's child, as in potrace's tree.
  outer.get()->next = hole.get();
  outer.get()->childlist = hole.get();
  const std::string dxf = dxf_of(PathList{outer.get(), 0}, test_support::raster_frame_dimensions(2, 2));
  EXPECT_EQ(read_back(dxf), "polylines 2 closed 2 vertices 8\n");
}

struct PlacementCase {
  const char* name;
  int output_scale;
  double x_dir[2], y_dir[2];
  const char* extmax_x;
  const char* extmax_y;
  std::vector<std::pair<const char*, const char*>> corners;
};

class DxfPlacement : public testing::TestWithParam<PlacementCase> {};

// At scale 1 the square starts at margin plus origin, (1 + 0.25, 2 + 0.5) = (1.25, 2.5), and
// reaches (3.25, 3.5). EXTMAX is 3.5 × 4.5 at scale 1 and three times that at scale 3. The start
// stays at (1.25, 2.5) while the sides grow threefold.
TEST_P(DxfPlacement, ScalesDirectionsButNotMarginsOrOrigin) {
  const PlacementCase& c = GetParam();
  SettingsScope scope;
  render_settings.output_scale = c.output_scale;
  OutputDimensions dimensions = test_support::raster_frame_dimensions(2, 2);
  dimensions.margin_left = 1;
  dimensions.margin_right = 0.5;
  dimensions.margin_top = 0.5;
  dimensions.margin_bottom = 2;
  dimensions.placement.origin[0] = 0.25;
  dimensions.placement.origin[1] = 0.5;
  for (int j = 0; j < 2; ++j) {
    dimensions.placement.x_dir[j] = c.x_dir[j];
    dimensions.placement.y_dir[j] = c.y_dir[j];
  }
  Path square(rectangle(0, 0, 2, 1));
  const std::string dxf = dxf_of(PathList{square.get(), 0}, dimensions);
  EXPECT_NE(dxf.find(std::string("  9\n$EXTMAX\n 10\n") + c.extmax_x + "\n 20\n" + c.extmax_y + "\n 30\n0.000000\n"),
            std::string::npos)
      << dxf;
  std::string expected;
  for (const auto& [x, y] : c.corners) expected += vertex_text(x, y);
  EXPECT_NE(dxf.find(expected), std::string::npos) << dxf;
}

INSTANTIATE_TEST_SUITE_P(
    Scales, DxfPlacement,
    testing::Values(PlacementCase{"scale1",
                                  1,
                                  {1, 0},
                                  {0, 1},
                                  "3.500000",
                                  "4.500000",
                                  {{"1.250000", "2.500000"},
                                   {"3.250000", "2.500000"},
                                   {"3.250000", "3.500000"},
                                   {"1.250000", "3.500000"}}},
                    PlacementCase{"scale3",
                                  3,
                                  {1, 0},
                                  {0, 1},
                                  "10.500000",
                                  "13.500000",
                                  {{"1.250000", "2.500000"},
                                   {"7.250000", "2.500000"},
                                   {"7.250000", "5.500000"},
                                   {"1.250000", "5.500000"}}},
                    PlacementCase{"scale3_quarter_turn",
                                  3,
                                  {0, 1},
                                  {-1, 0},
                                  "10.500000",
                                  "13.500000",
                                  {{"1.250000", "2.500000"},
                                   {"1.250000", "8.500000"},
                                   {"-1.750000", "8.500000"},
                                   {"-1.750000", "2.500000"}}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(DxfBiarc, ReplacesASymmetricTriangleByTwoEqualArcs) {
  MemoryStream out;
  dxf_biarc(out.get(), {-1, 0}, {0, 1}, {1, 0});
  // t = 2 - sqrt(2): the joint lies at (0, sqrt(2) - 1), and both arcs turn
  // 45 degrees clockwise, so each bulge is -tan(11.25 degrees).
  EXPECT_EQ(out.text(),
            "  0\nVERTEX\n  8\n0\n 10\n-1.000000\n 20\n0.000000\n 42\n-0.198912\n"
            "  0\nVERTEX\n  8\n0\n 10\n0.000000\n 20\n0.414214\n 42\n-0.198912\n");
}

struct BulgeCase {
  double a, b, c, d;
  double bulge;
};

// A quarter turn either way gives ±1, and an eighth turn ±tan(pi/8) whatever the vectors' lengths.
// Parallel vectors, opposite vectors and a zero vector all give 0.
TEST(ArcBulge, IsTheTangentOfHalfTheSignedAngle) {
  const double quarter = std::tan(std::numbers::pi / 8);
  const BulgeCase cases[] = {
      {1, 0, 0, 1, 1},       {1, 0, 0, -1, -1},           {1, 0, 1, 1, quarter}, {2, 0, 3, -3, -quarter},
      {1, 0, 2, 0, 0},       {1, 0, -1, 0, 0},            {0, 0, 1, 1, 0},       {1, 1, -1, 1, 1},
  };
  for (const BulgeCase& c : cases) {
    EXPECT_NEAR(arc_bulge(c.a, c.b, c.c, c.d), c.bulge, 1e-12) << c.a << "," << c.b << " " << c.c << "," << c.d;
  }
}

double direction(double x, double y) { return std::atan2(y, x); }

// Difference of two directions, folded into (-pi, pi].
double turn(double from, double to) {
  // fmod keeps the sign of to - from, so d lies in (-2pi, 2pi) before the two folds; e.g. 3pi/2
  // becomes -pi/2.
  double d = std::fmod(to - from, 2 * std::numbers::pi);
  if (d > std::numbers::pi) d -= 2 * std::numbers::pi;
  if (d <= -std::numbers::pi) d += 2 * std::numbers::pi;
  return d;
}

struct CubicCase {
  const char* name;
  potrace_dpoint_t a, b, c, d;
  size_t arc_vertices;  // vertices written for the cubic
};

class DxfCubic : public testing::TestWithParam<CubicCase> {};

// The cubic is the second segment of a closed path that returns from its
// end to its start through one corner.
TEST_P(DxfCubic, BecomesTangentContinuousArcs) {
  const CubicCase& k = GetParam();
  SettingsScope scope;
  // The corner runs from the end point d down to (a.x, -5) and up to a; the cubic then closes the
  // path from a back to d.
  Path path({corner({k.a.x, -5}, k.a), curve(k.b, k.c, k.d)});
  const std::string dxf = dxf_of(PathList{path.get(), 0}, test_support::raster_frame_dimensions(4, 4));
  EXPECT_EQ(read_back(dxf), "polylines 1 closed 1 vertices " + std::to_string(2 + k.arc_vertices) + "\n");
  std::vector<Vertex> v = vertices_of(dxf);
  ASSERT_EQ(v.size(), 2 + k.arc_vertices);
  // The corner segment's two vertices are dropped, so v[0] is the cubic's start a.
  v.erase(v.begin(), v.begin() + 2);
  // d is appended as the last arc's end point so every arc has a chord; its bulge is never read.
  v.push_back({k.d.x, k.d.y, 0});
  EXPECT_NEAR(v[0].x, k.a.x, 1e-6);
  EXPECT_NEAR(v[0].y, k.a.y, 1e-6);
  if (k.arc_vertices == 2) {
    // A straight cubic: its start and its middle, joined by straight lines.
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(v[i].bulge, 0.0) << "vertex " << i;
    return;
  }
  // Every arc leaves its start at the direction in which the previous one
  // arrived, starting along A->B and arriving along C->D; an arc from P to Q
  // with bulge b turns 4 atan(b), half of it on each side of the chord.
  double heading = direction(k.b.x - k.a.x, k.b.y - k.a.y);
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    const double chord = direction(v[i + 1].x - v[i].x, v[i + 1].y - v[i].y);
    const double half_turn = 2 * std::atan(v[i].bulge);
    EXPECT_NEAR(turn(heading, chord - half_turn), 0, 1e-4) << "arc " << i;
    EXPECT_NE(v[i].bulge, 0) << "arc " << i;
    heading = chord + half_turn;
  }
  // The last arc must arrive along C→D, the cubic's end tangent.
  EXPECT_NEAR(turn(heading, direction(k.d.x - k.c.x, k.d.y - k.c.y)), 0, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DxfCubic,
    testing::Values(CubicCase{"quarter_bend", {0, 0}, {0, 1}, {1, 2}, {2, 2}, 4},
                    CubicCase{"s_bend", {0, 0}, {2, 1}, {1, 2}, {3, 3}, 4},
                    CubicCase{"slight_bow", {0, 0}, {1, 0.001}, {2, 0.001}, {3, 0}, 4},
                    CubicCase{"straight", {0, 0}, {1, 0}, {2, 0}, {3, 0}, 2},
                    // On one line only up to rounding: the legs' cross product is
                    // about 3e-17 instead of 0, which must not make full circles.
                    CubicCase{"straight_up_to_rounding", {0.1, 0.3}, {1.1, 0.7}, {2.3, 1.18}, {3.1, 1.5}, 2}),
    [](const testing::TestParamInfo<CubicCase>& info) { return std::string(info.param.name); });

TEST(NearestPaletteIndex, PicksTheLowestOfTheClosestEntries) {
  struct Case {
    int color;
    int index;
  };
  const Case cases[] = {
      {0x000000, 0},   {0x010101, 0},   {0xff0000, 1},  // 10 repeats red
      {0xfe0101, 1},   {0x0000ff, 5},   {0xffffff, 7},  // 255 repeats white and is never compared
      {0x989898, 8},   {0xdddddd, 254}, {0xdcdcdc, 254}, {0x545454, 250}, {0xa65353, 13},
  };
  // On equal distance the lowest index wins; 0xdddddd and 0xdcdcdc both map to 254.
  for (const Case& c : cases) EXPECT_EQ(nearest_palette_index(c.color), c.index) << std::hex << c.color;
}

// Group 62 holds a DXF colour number.
std::vector<int> color_numbers_of(const std::string& dxf) {
  std::vector<int> numbers;
  for (const Group& g : groups_of(dxf))
    if (g.code == 62) numbers.push_back(std::stoi(g.value));
  return numbers;
}

TEST(DxfPage, ColorModeNumbersEveryPolylineAndWalksTheLayerTable) {
  SettingsScope scope;
  test_support::TestBitmap ring(12, 12);
  ring.fill_rect(1, 1, 11, 11);
  ring.fill_rect(4, 4, 8, 8, false);
  test_support::TestBitmap square(12, 12);
  square.fill_rect(2, 2, 6, 6);
  // The ring traces as an outline and a hole, two polylines of the first list.
  const TracedLayer first = test_support::trace(ring, 0xfe0000);
  layer_table.store(9, test_support::trace(square, 0x00ff00));
  layer_table.store(2, test_support::trace(square, 0x0000fe));
  const OutputDimensions dimensions = test_support::raster_frame_dimensions(12, 12);

  // Group 62 appears nowhere in black-and-white output, even with layers stored in the table.
  EXPECT_EQ(color_numbers_of(dxf_of(first.paths(), dimensions)), std::vector<int>{})
      << "black and white has no colour numbers and ignores the table";
  render_settings.color_mode = 2;
  const std::string dxf = dxf_of(first.paths(), dimensions);
  // 0xfe0000 maps to red 1 for both of the ring's polylines. Slot 2's 0x0000fe (blue 5) then comes
  // before slot 9's green (3), in slot order rather than the order the layers were stored.
  EXPECT_EQ(color_numbers_of(dxf), (std::vector<int>{1, 1, 5, 3}));
  EXPECT_EQ(read_back(dxf).rfind("polylines 4 closed 4 ", 0), 0u) << read_back(dxf);
}

// A CAD reader must see the traced drawing: arcs flattened from the bulges
// and filled even-odd give back the raster.
TEST(DxfPage, ReaderDrawsTheTracedRasterBack) {
  SettingsScope scope;
  const int width = 400, height = 300;
  const test_support::TestBitmap drawing = test_support::make_line_art(width, height);
  const TracedLayer traced = test_support::trace(drawing);
  test_support::TempDir dir;
  drawing.write_pbm(dir / "drawing.pbm");
  const std::string dxf = dxf_of(traced.paths(), test_support::raster_frame_dimensions(width, height));
  // With --raster the script renders the drawing into drawing.png, which must cover more than 95%
  // of the PBM's black pixels by intersection over union.
  const std::string summary = read_back(dxf, " --raster " + std::to_string(width) + " " + std::to_string(height) +
                                                 " '" + (dir / "drawing.png").string() + "'");
  ASSERT_EQ(summary.rfind("polylines ", 0), 0u) << summary;
  std::string diagnostics;
  EXPECT_GT(test_support::black_pixel_iou(dir / "drawing.png", dir / "drawing.pbm", &diagnostics), 0.95)
      << diagnostics;
}

}  // namespace
