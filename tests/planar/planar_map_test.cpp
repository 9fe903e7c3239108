// Small label images drawn as planar maps through the GeoJSON writer, each
// checked with Shapely as a coverage: valid polygons that neither overlap
// nor leave a gap; and the records the writers read laid out as the
// tracing library lays out its own.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "planar/planar_drawing.h"
#include "planar/planar_run.h"
#include "support/test_support.h"
#include "trace/layer_table.h"
#include "trace/render_settings.h"
#include "writers/writer_registry.h"

namespace {

constexpr int kTransparent = 9;

// Rows top first; 'A' to 'D' are indexes 0 to 3, 'T' the transparent index.
struct LabelImage {
  std::vector<std::uint8_t> pixels;
  int width = 0;
  int height = 0;
  long opaque = 0;

  explicit LabelImage(const std::vector<std::string>& rows)
      : width(static_cast<int>(rows[0].size())), height(static_cast<int>(rows.size())) {
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const char c = rows[static_cast<std::size_t>(height - 1 - y)][static_cast<std::size_t>(x)];
        const int index = c == 'T' ? kTransparent : c - 'A';
        pixels[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(index);
        opaque += index != kTransparent;
      }
    }
  }

  PlanarRaster raster() const {
    PlanarRaster raster{pixels.data(), width, height, {}, kTransparent};
    raster.colors = {0xff0000, 0x00a000, 0x0000ff, 0xffff00};
    raster.colors[kTransparent] = 0xffffff;
    return raster;
  }
};

struct Conversion {
  PotraceParamPtr params{potrace_param_default()};

  explicit Conversion(int turd_size) {
    reset_render_settings();
    const WriterEntry* writer = nullptr;
    lookup_writer("geojson", &writer);
    render_settings.writer = writer;
    render_settings.color_mode = 3;
    params->turdsize = turd_size;
    render_settings.trace_params = params.get();
  }
  ~Conversion() { render_settings.trace_params = nullptr; }
};

struct CoverageCase {
  const char* name;
  std::vector<std::string> rows;
  int turd_size;
  int features;
};

const CoverageCase kCoverageCases[] = {
    {"two_regions_side_by_side", {"AAABBB", "AAABBB", "AAABBB"}, 0, 2},
    {"region_with_a_hole_holding_a_region_with_a_hole",
     {"AAAAAAA", "ABBBBBA", "ABCCCBA", "ABCDCBA", "ABCCCBA", "ABBBBBA", "AAAAAAA"}, 0, 4},
    {"checkerboard_corner_where_four_meet", {"AAABBB", "AAABBB", "CCCDDD", "CCCDDD"}, 0, 4},
    {"one_pixel_region", {"AAAA", "ABAA", "AAAA"}, 0, 2},
    {"one_pixel_region_merged_into_its_neighbour", {"AAAA", "ABAA", "AAAA"}, 2, 1},
    {"regions_touching_the_edges", {"AAAAA", "ABBBA", "BBBBB", "ABABA"}, 0, 5},
    // Both diagonals are pairs: the darker colour (red, A) connects.
    {"two_colours_crossing_at_a_corner", {"AABB", "AABB", "BBAA", "BBAA"}, 0, 3},
    {"diagonal_line_of_single_pixels", {"BBBBBA", "BBBBAB", "BBBABB", "BBABBB", "BABBBB", "ABBBBB"}, 0, 3},
    {"transparent_corner", {"TTTAAA", "TTTAAA", "TTBBAA", "ABBBAA", "AAAAAA"}, 0, 2},
};

class PlanarCoverage : public testing::TestWithParam<CoverageCase> {};

TEST_P(PlanarCoverage, GeoJsonFeaturesFormAValidCoverage) {
  const CoverageCase& c = GetParam();
  const LabelImage image(c.rows);
  test_support::TempDir dir;
  const Conversion conversion(c.turd_size);
  {
    test_support::FilePtr out = test_support::open_file(dir / "map.json", "wb");
    const TracingOutcome outcome = run_planar_layers(out.get(), image.raster(), *render_settings.writer);
    ASSERT_EQ(outcome.pages, 1);
    ASSERT_FALSE(outcome.failed) << outcome.reason;
  }
  EXPECT_TRUE(layer_table.all_empty());
  // The transparent part's boundary is fitted: its area is the pixels' only
  // within a fraction of each boundary pixel.
  const bool transparent = image.opaque < static_cast<long>(image.pixels.size());
  std::string report;
  const int status = test_support::run_command(
      test_support::python() + " " + LINOVRA_TESTS_DIR + "/planar/check_coverage.py '" + (dir / "map.json").string() +
          "' " + std::to_string(image.width) + " " + std::to_string(image.height) + " " +
          std::to_string(image.opaque) + " " + (transparent ? "1.0" : "1e-9"),
      &report);
  ASSERT_EQ(status, 0) << report;
  EXPECT_NE(report.find("features " + std::to_string(c.features) + " "), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(LabelImages, PlanarCoverage, testing::ValuesIn(kCoverageCases),
                         [](const testing::TestParamInfo<CoverageCase>& info) { return std::string(info.param.name); });

// Twice the signed area of a path's corners and ends, which is the area
// of its polygon of straight lines.
double polygon_area(const potrace_path_t& path) {
  double twice = 0;
  potrace_dpoint_t previous = path.curve.c[path.curve.n - 1][2];
  for (int i = 0; i < path.curve.n; ++i) {
    for (int k = path.curve.tag[i] == POTRACE_CORNER ? 1 : 2; k < 3; ++k) {
      const potrace_dpoint_t p = path.curve.c[i][k];
      twice += previous.x * p.y - p.x * previous.y;
      previous = p;
    }
  }
  return twice / 2;
}

TEST(PlanarDrawing, OutlinesAndHolesAreLaidOutAsTheTracingLibraryLaysThemOut) {
  const LabelImage image({"AAAAAAAA", "ABBBBBBA", "ABBBBBBA", "ABBCCBBA", "ABBBBBBA", "AAAAAAAA"});
  PlanarSettings settings;
  settings.merge_area = 0;
  settings.fit.alpha_max = 0;  // corners everywhere: the polygons show the orientation
  PlanarDrawing drawing;
  ASSERT_TRUE(draw_planar_map(image.raster(), settings, &drawing));
  EXPECT_EQ(drawing.layers(), 3);
  EXPECT_EQ(drawing.paths(), 5);  // A and its hole, B and its hole, C

  const PathList* frame = drawing.list(0);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->shared_boundaries);
  EXPECT_EQ(frame->layer_color, 0xff0000);
  const potrace_path_t* outline = frame->first;
  EXPECT_EQ(outline->sign, '+');
  EXPECT_EQ(outline->area, 48);
  EXPECT_GT(polygon_area(*outline), 0);  // counter-clockwise
  ASSERT_NE(outline->childlist, nullptr);
  const potrace_path_t* hole = outline->childlist;
  EXPECT_EQ(hole->sign, '-');
  EXPECT_EQ(hole->area, 24);
  EXPECT_LT(polygon_area(*hole), 0);
  EXPECT_EQ(outline->next, hole);
  EXPECT_EQ(hole->next, nullptr);
  EXPECT_EQ(outline->sibling, nullptr);

  // The boundary between A and B is one curve: the hole of A runs along
  // the outline of B through the same points, the other way round.
  const potrace_path_t* inner = drawing.list(1)->first;
  EXPECT_NEAR(polygon_area(*inner), -polygon_area(*hole), 1e-12);
  EXPECT_EQ(drawing.list(2)->first->area, 2);
  EXPECT_EQ(drawing.list(kTransparent), nullptr);
}

TEST(PlanarDrawing, TransparentPixelsBelongToNoLayer) {
  const LabelImage image({"TTTT", "TAAT", "TAAT", "TTTT"});
  PlanarSettings settings;
  settings.merge_area = 0;
  PlanarDrawing drawing;
  ASSERT_TRUE(draw_planar_map(image.raster(), settings, &drawing));
  EXPECT_EQ(drawing.layers(), 1);
  EXPECT_EQ(drawing.paths(), 1);
  EXPECT_EQ(drawing.list(kTransparent), nullptr);
}

// Merged specks never cross into or out of the transparent part when it
// is fixed (no data in a classified raster): a transparent speck stays a
// hole, a speck that has only transparent neighbours stays a region.
TEST(PlanarDrawing, FixedTransparentPixelsNeitherMergeNorTakeRegionsIn) {
  struct Case {
    std::vector<std::string> rows;
    bool fixed;
    long paths;
    bool b_drawn;
  };
  const Case cases[] = {
      {{"AAAA", "ATAA", "AAAA"}, false, 1, false},
      {{"AAAA", "ATAA", "AAAA"}, true, 2, false},
      {{"TTTT", "TBTT", "TTTT"}, false, 0, false},
      {{"TTTT", "TBTT", "TTTT"}, true, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows[1] + (c.fixed ? " fixed" : " merged"));
    const LabelImage image(c.rows);
    PlanarSettings settings;
    settings.merge_area = 2;
    settings.transparent_fixed = c.fixed;
    PlanarDrawing drawing;
    ASSERT_TRUE(draw_planar_map(image.raster(), settings, &drawing));
    EXPECT_EQ(drawing.paths(), c.paths);
    EXPECT_EQ(drawing.list(1) != nullptr, c.b_drawn);
    if (drawing.list(1)) {
      EXPECT_EQ(drawing.list(1)->palette_index, 1);
    }
  }
}

}  // namespace
