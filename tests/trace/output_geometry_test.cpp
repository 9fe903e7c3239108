/*
 * Tests compute_output_dimensions, which turns a raster's pixel size, the global render_settings,
 * the chosen writer and an optional path list into a page size, margins and a PlacementTransform
 * (origin, axis directions, bounding box and axis scales). Each case first changes
 * render_settings, then calls the fixture's compute, which picks the writer by name before the
 * computation runs. Cases cover plain defaults, fitting to the fixed "ps" page, rotation, tight
 * boxes around outlines and strokes, explicit widths and units, resolution and scale, and
 * georeferenced map frames. The transform maps a raster point (x, y) to margin + origin + x *
 * x_dir + y * y_dir.
 */
#include "trace/output_geometry.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "trace/render_settings.h"
#include "writers/writer_registry.h"

namespace {

class OutputGeometry : public testing::Test {
 protected:
  // render_settings is global, so each test starts from a reset; otherwise a rotation or
  // tight_bbox set by one test would carry into the next.
  void SetUp() override { reset_render_settings(); }

  OutputDimensions compute(const char* writer, int width, int height, const PathList& paths = {}) {
    // EXPECT rather than ASSERT: an unknown writer name is reported, but the computation still
    // runs with whatever writer was left in place.
    EXPECT_EQ(lookup_writer(writer, &render_settings.writer), 0);
    OutputDimensions d;
    d.pixel_width = width;
    d.pixel_height = height;
    compute_output_dimensions(d, paths);
    return d;
  }
};

TEST_F(OutputGeometry, DefaultsGiveTheRasterFrameWithoutMargins) {
  // These writers all give identity directions, a zero origin and no margins, so one pixel becomes
  // one output unit.
  for (const char* writer : {"svg", "dxf", "eps", "pgm"}) {
    const OutputDimensions d = compute(writer, 200, 100);
    EXPECT_EQ(d.width, 200) << writer;
    EXPECT_EQ(d.height, 100);
    EXPECT_EQ(d.margin_left, 0);
    EXPECT_EQ(d.margin_right, 0);
    EXPECT_EQ(d.margin_top, 0);
    EXPECT_EQ(d.margin_bottom, 0);
    const PlacementTransform& p = d.placement;
    EXPECT_EQ(p.bb_size[0], 200);
    EXPECT_EQ(p.bb_size[1], 100);
    EXPECT_EQ(p.origin[0], 0);
    EXPECT_EQ(p.origin[1], 0);
    EXPECT_EQ(p.x_dir[0], 1);
    EXPECT_EQ(p.x_dir[1], 0);
    EXPECT_EQ(p.y_dir[0], 0);
    EXPECT_EQ(p.y_dir[1], 1);
    EXPECT_EQ(p.axis_scale_x, 1);
    EXPECT_EQ(p.axis_scale_y, 1);
  }
}

TEST_F(OutputGeometry, FixedPageFitsAndCentresTheDrawing) {
  struct Case {
    int width, height;
    double factor, out_width, out_height, margin_left, margin_bottom;
  };
  // The factor is out_width / width, so both rasters get the same 468-unit width, and the left
  // margin stays at 72. The bottom margin centres the drawing vertically: halving the height from
  // 468 to 234 adds (468 - 234) / 2 = 117, taking it from 162 to 279.
  for (const Case& c : {Case{100, 100, 4.68, 468, 468, 72, 162}, Case{1000, 500, 0.468, 468, 234, 72, 279}}) {
    const OutputDimensions d = compute("ps", c.width, c.height);
    EXPECT_NEAR(d.width, c.out_width, 1e-9);
    EXPECT_NEAR(d.height, c.out_height, 1e-9);
    EXPECT_NEAR(d.placement.bb_size[0], c.out_width, 1e-9);
    EXPECT_NEAR(d.placement.axis_scale_x, c.factor, 1e-12);
    EXPECT_NEAR(d.placement.x_dir[0], c.factor, 1e-12);
    EXPECT_NEAR(d.margin_left, c.margin_left, 1e-9);
    EXPECT_NEAR(d.margin_bottom, c.margin_bottom, 1e-9);
    // Page fitting fills in only the left and bottom margins; the opposite sides stay kNotGiven.
    EXPECT_EQ(d.margin_right, kNotGiven);
    EXPECT_EQ(d.margin_top, kNotGiven);
  }
}

TEST_F(OutputGeometry, EmptyRasterSideCountsAsOnePixel) {
  // A zero width is raised to 1, both in pixel_width and in the bounding box, while the non-empty
  // height of 50 is kept.
  const OutputDimensions d = compute("svg", 0, 50);
  EXPECT_EQ(d.pixel_width, 1);
  EXPECT_EQ(d.placement.bb_size[0], 1);
  EXPECT_EQ(d.placement.bb_size[1], 50);
}

TEST_F(OutputGeometry, RotationTurnsTheFrameCounterClockwise) {
  // Traced through the transform, (x, y) lands at (100 - y, x), so the 200 x 100 raster covers [0,
  // 100] x [0, 200].
  render_settings.rotation = 90;
  const PlacementTransform p = compute("svg", 200, 100).placement;
  EXPECT_NEAR(p.bb_size[0], 100, 1e-9);
  EXPECT_NEAR(p.bb_size[1], 200, 1e-9);
  EXPECT_NEAR(p.origin[0], 100, 1e-9);
  EXPECT_NEAR(p.origin[1], 0, 1e-9);
  EXPECT_NEAR(p.x_dir[0], 0, 1e-12);
  EXPECT_NEAR(p.x_dir[1], 1, 1e-12);
  EXPECT_NEAR(p.y_dir[0], -1, 1e-12);
  EXPECT_NEAR(p.y_dir[1], 0, 1e-12);
}

TEST_F(OutputGeometry, TightBoundingBoxFollowsTheOutlines) {
  render_settings.tight_bbox = 1;
  // Tight mode with no paths falls back to the full raster frame, not to an empty box.
  EXPECT_EQ(compute("svg", 300, 200).placement.bb_size[0], 300) << "an empty list keeps the raster frame";

  test_support::TestBitmap bitmap(300, 200);
  // The box spans x from 100 to 140 and y from 50 to 70, so the origin moves back by (100, 50) to
  // put its corner at zero.
  bitmap.fill_rect(100, 50, 140, 70);  // 40 x 20 pixels
  const TracedLayer layer = test_support::trace(bitmap);
  const OutputDimensions d = compute("svg", 300, 200, layer.paths());
  EXPECT_NEAR(d.placement.bb_size[0], 40, 1e-9);
  EXPECT_NEAR(d.placement.bb_size[1], 20, 1e-9);
  EXPECT_NEAR(d.placement.origin[0], -100, 1e-9);
  EXPECT_NEAR(d.placement.origin[1], -50, 1e-9);
  EXPECT_NEAR(d.width, 40, 1e-9);
}

TEST_F(OutputGeometry, TightBoundingBoxReachesTheExtremaOfCurves) {
  render_settings.tight_bbox = 1;
  test_support::TestBitmap bitmap(200, 200);
  // A disc of radius 40 around (100, 100) spans 60..140 on each axis; the tolerance of one unit
  // allows for curve fitting.
  bitmap.fill_disc(100, 100, 40);
  const TracedLayer layer = test_support::trace(bitmap);
  const PlacementTransform p = compute("svg", 200, 200, layer.paths()).placement;
  // The fitted circle's extent, not that of its control polygon.
  EXPECT_NEAR(p.bb_size[0], 80, 1.0);
  EXPECT_NEAR(p.bb_size[1], 80, 1.0);
  EXPECT_NEAR(-p.origin[0], 60, 1.0);
}

// A stroke's box is its centre line's, curves at their extrema, widened by
// half the pen; turned by the rotation, the pen still reaches half its width
// in every direction.
TEST_F(OutputGeometry, TightBoundingBoxHoldsTheStrokesWithTheirPen) {
  render_settings.tight_bbox = 1;
  Stroke line{{20, 30}, {{StrokeSegmentKind::kLine, {}, {}, {60, 30}}}, false, 4};
  // Controls at y = 70 bring the curve up to y = 40 + 0.75 * 30 = 62.5; a
  // symmetric bump, whose derivative along y is linear.
  Stroke arc{{100, 40}, {{StrokeSegmentKind::kCurve, {100, 70}, {140, 70}, {140, 40}}}, false, 2};
  const std::vector<Stroke> strokes = {line, arc};
  const PathList drawing{nullptr, 0, strokes};
  // The line with pen 4 gives x 18..62 and y 28..32, and the arc with pen 2 gives x 99..141 and y
  // 39..63.5, so together they cover x 18..141 and y 28..63.5.
  PlacementTransform p = compute("svg", 300, 200, drawing).placement;
  EXPECT_NEAR(-p.origin[0], 18, 1e-9);
  EXPECT_NEAR(p.bb_size[0], 141 - 18, 1e-9);
  EXPECT_NEAR(-p.origin[1], 28, 1e-9);
  EXPECT_NEAR(p.bb_size[1], 63.5 - 28, 1e-9);

  render_settings.rotation = 90;
  // first(1) keeps only the horizontal line, which after a 90-degree turn is 0 wide plus 2 * 2 of
  // pen, and 40 long plus 2 * 2.
  p = compute("svg", 300, 200, PathList{nullptr, 0, StrokeSpan(strokes).first(1)}).placement;
  EXPECT_NEAR(p.bb_size[0], 4, 1e-9);
  EXPECT_NEAR(p.bb_size[1], 44, 1e-9);
}

TEST_F(OutputGeometry, GivenWidthAloneSetsTheHeightAndSkipsPageFitting) {
  // An explicit width fixes the scale at 144 / 100 = 1.44, the height follows as 50 * 1.44 = 72,
  // and "ps" no longer fits the drawing to its page.
  render_settings.target_width = {144, 1};
  const OutputDimensions d = compute("ps", 100, 50);
  EXPECT_EQ(d.width, 144);
  EXPECT_EQ(d.height, 72);
  EXPECT_EQ(d.placement.axis_scale_x, 1.44);
}

TEST_F(OutputGeometry, LengthsWithoutUnitUseTheWritersDefaultUnit) {
  render_settings.margin_left = {2, 0};
  // 144 is 2 * 72, so for svg one inch is 72 output units.
  EXPECT_EQ(compute("svg", 10, 10).margin_left, 144) << "inches for a writer that is not pixel-based";
  EXPECT_EQ(compute("dxf", 10, 10).margin_left, 2) << "pixels for a pixel-based writer";
}

TEST_F(OutputGeometry, AlternativeScalesGiveTheWidth) {
  render_settings.resolution_x = 144;
  // 288 pixels at 144 per inch make 2 inches, which is 144 units. The dxf width and height below
  // both use scale_x, because the y scale follows it when no y scale is set.
  EXPECT_EQ(compute("svg", 288, 100).width, 144);
  render_settings.scale_x = 3;
  EXPECT_EQ(compute("dxf", 20, 10).width, 60);
  EXPECT_EQ(compute("dxf", 20, 10).height, 30);
}

// A raster point lands where the map transform puts the pixel corner of
// column x and row (height - y) counted from the top.
struct MapCase {
  const char* name;
  std::array<double, 6> transform;
  double min_x, min_y, max_x, max_y;  // the raster's map extent
};

class OutputGeometryOnMap : public testing::TestWithParam<MapCase> {};

TEST_P(OutputGeometryOnMap, MarginsAndPlacementGiveMapCoordinates) {
  // TestWithParam has no SetUp here, so the body resets render_settings itself.
  const MapCase& c = GetParam();
  reset_render_settings();
  ASSERT_EQ(lookup_writer("dxf", &render_settings.writer), 0);
  render_settings.map_frame.georeferenced = true;
  render_settings.map_frame.transform = c.transform;
  OutputDimensions d;
  d.pixel_width = 40;
  d.pixel_height = 30;
  compute_output_dimensions(d, PathList{});
  EXPECT_NEAR(d.margin_left, c.min_x, 1e-6);
  EXPECT_NEAR(d.margin_bottom, c.min_y, 1e-6);
  EXPECT_NEAR(d.margin_left + d.placement.bb_size[0], c.max_x, 1e-6);
  EXPECT_NEAR(d.margin_bottom + d.placement.bb_size[1], c.max_y, 1e-6);
  // Applies the computed margins and placement to a raster point, so the result can be compared
  // with the map transform directly.
  const auto place = [&d](double x, double y) {
    const PlacementTransform& p = d.placement;
    return std::array<double, 2>{d.margin_left + p.origin[0] + p.x_dir[0] * x + p.y_dir[0] * y,
                                 d.margin_bottom + p.origin[1] + p.x_dir[1] * x + p.y_dir[1] * y};
  };
  const std::array<double, 6>& t = c.transform;
  for (const auto& [column, row] : {std::pair{0.0, 0.0}, std::pair{40.0, 0.0}, std::pair{13.0, 7.0}, std::pair{40.0, 30.0}}) {
    // The placement counts rows from the bottom, so a row counted from the top becomes y = 30 -
    // row.
    const std::array<double, 2> at = place(column, 30 - row);
    // The transform is read as x = t0 + column * t1 + row * t2 and y = t3 + column * t4 + row *
    // t5.
    EXPECT_NEAR(at[0], t[0] + column * t[1] + row * t[2], 1e-6) << column << ", " << row;
    EXPECT_NEAR(at[1], t[3] + column * t[4] + row * t[5], 1e-6) << column << ", " << row;
  }
}

// The extents follow from the formula over 40 columns and 30 rows. North up gives 40 * 10 = 400
// wide and 30 * -10 = -300 tall. Turned gives x = 1000 - 2 * row, from 940 to 1000, and y = 5000 -
// 2 * column, from 4920 to 5000. Sheared gives x = column + 0.5 * row, up to 55, and y = -row,
// down to -30.
INSTANTIATE_TEST_SUITE_P(
    Transforms, OutputGeometryOnMap,
    testing::Values(MapCase{"north up", {500000, 10, 0, 4650000, 0, -10}, 500000, 4649700, 500400, 4650000},
                    // Turned by 90 degrees: columns run south, rows west.
                    MapCase{"turned", {1000, 0, -2, 5000, -2, 0}, 940, 4920, 1000, 5000},
                    MapCase{"sheared", {0, 1, 0.5, 0, 0, -1}, 0, -30, 55, 0}),
    [](const testing::TestParamInfo<MapCase>& info) {
      std::string name = info.param.name;
      // Blanks in case names become underscores, so the names remain valid test names.
      for (char& ch : name) ch = ch == ' ' ? '_' : ch;
      return name;
    });

}  // namespace
