#include "writers/pgm_writer.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hand_built_paths.h"
#include "support/test_support.h"
#include "trace/render_settings.h"
#include "trace/writer_error.h"

namespace {

using hand_built::corner;
using hand_built::curve;
using hand_built::MemoryStream;
using hand_built::Path;
using hand_built::rectangle;
using hand_built::SettingsScope;

std::string pgm_of(const potrace_path_t* first, const OutputDimensions& dimensions) {
  MemoryStream out;
  EXPECT_EQ(pgm_page(out.get(), PathList{first, 0}, dimensions), 0) << last_writer_error;
  return out.text();
}

// The pixels of a single image, top row first, after checking its header.
std::vector<int> pixels_of(const std::string& pgm, int width, int height) {
  const std::string header = "P5\n# created \n" + std::to_string(width) + " " + std::to_string(height) + " 255\n";
  EXPECT_EQ(pgm.substr(0, header.size()), header);
  EXPECT_EQ(pgm.size(), header.size() + static_cast<size_t>(width) * height);
  std::vector<int> pixels;
  for (size_t i = header.size(); i < pgm.size(); ++i) pixels.push_back(static_cast<unsigned char>(pgm[i]));
  return pixels;
}

TEST(PgmPage, WritesTheHeaderAndOneBytePerCell) {
  for (double gamma : {2.2, 1.0, 0.5}) {
    SettingsScope scope;
    render_settings.pgm_gamma = gamma;
    // An empty drawing is white, whatever the gamma.
    EXPECT_EQ(pgm_of(nullptr, test_support::raster_frame_dimensions(3, 2)),
              std::string("P5\n# created \n3 2 255\n") + std::string(6, '\xff'))
        << "gamma " << gamma;
  }
}

struct RenderCase {
  const char* name;
  std::vector<hand_built::Segment> outline;
  int width, height;
  bool mirrored;            // drawn through a placement that flips x
  std::vector<int> pixels;  // top row first
};

class PgmRender : public testing::TestWithParam<RenderCase> {};

// Counter-clockwise outlines darken what they cover; every partial area is
// truncated on its own, so the levels at the edges depend on where the
// outline starts.
TEST_P(PgmRender, CoversTheCellsOfTheOutline) {
  const RenderCase& c = GetParam();
  SettingsScope scope;
  render_settings.pgm_gamma = 1;
  OutputDimensions dimensions = test_support::raster_frame_dimensions(c.width, c.height);
  if (c.mirrored) {
    dimensions.width = -c.width;
    dimensions.placement.x_dir[0] = -1;
    dimensions.placement.origin[0] = c.width;
  }
  Path path(c.outline);
  EXPECT_EQ(pixels_of(pgm_of(path.get(), dimensions), c.width, c.height), c.pixels);
}

constexpr int W = 255;

INSTANTIATE_TEST_SUITE_P(
    Outlines, PgmRender,
    testing::Values(
        RenderCase{"counter_clockwise_square",
                   rectangle(1, 1, 3, 3), 4, 4, false,
                   {W, W, W, W,  //
                    W, 0, 0, W,  //
                    W, 0, 0, W,  //
                    W, W, W, W}},
        // Clockwise leaves 510, which the positive mode clamps to white.
        RenderCase{"clockwise_square", rectangle(1, 1, 3, 3, true), 4, 4, false, std::vector<int>(16, W)},
        // A mirrored drawing runs its outlines clockwise and is written in
        // the negative mode: the shape comes out black, at its mirrored place.
        RenderCase{"mirrored_square",
                   rectangle(0, 0, 1, 2), 4, 4, true,
                   {W, W, W, W,  //
                    W, W, W, W,  //
                    W, W, W, 0,  //
                    W, W, W, 0}},
        RenderCase{"quarter_cells_from_a_corner",
                   rectangle(0.5, 0.5, 1.5, 1.5), 3, 3, false,
                   {W, W, W,      //
                    192, 192, W,  //
                    192, 191, W}},
        RenderCase{"quarter_cells_from_an_edge",
                   {corner({1.5, 1.5}, {0.5, 1.5}), corner({0.5, 0.5}, {1.5, 0.5})}, 3, 3, false,
                   {W, W, W,      //
                    192, 192, W,  //
                    192, 190, W}},
        RenderCase{"beyond_the_right_edge",
                   rectangle(2, 1, 7, 3), 4, 4, false,
                   {W, W, W, W,  //
                    W, W, 0, 0,  //
                    W, W, 0, 0,  //
                    W, W, W, W}},
        RenderCase{"beyond_the_left_edge",
                   rectangle(-3, 1, 2, 3), 4, 4, false,
                   {W, W, W, W,  //
                    0, 0, W, W,  //
                    0, 0, W, W,  //
                    W, W, W, W}},
        RenderCase{"beyond_top_and_bottom",
                   rectangle(1, -2, 3, 6), 4, 4, false,
                   {W, 0, 0, W,  //
                    W, 0, 0, W,  //
                    W, 0, 0, W,  //
                    W, 0, 0, W}},
        RenderCase{"left_of_the_image", rectangle(-5, 1, -1, 3), 4, 4, false, std::vector<int>(16, W)},
        RenderCase{"right_of_the_image", rectangle(5, 1, 8, 3), 4, 4, false, std::vector<int>(16, W)}),
    [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

// Four Bezier quarters of a circle of radius 10: cells well inside must be
// black and cells well outside white, so the straight pieces stay close to
// the curve, and the covered area matches the circle's.
TEST(PgmPage, FlattensCurvesCloseToTheCircle) {
  SettingsScope scope;
  render_settings.pgm_gamma = 1;
  const double cx = 12, cy = 12, r = 10, k = 0.5522847498 * r;
  Path outline({curve({cx + r, cy + k}, {cx + k, cy + r}, {cx, cy + r}),
               curve({cx - k, cy + r}, {cx - r, cy + k}, {cx - r, cy}),
               curve({cx - r, cy - k}, {cx - k, cy - r}, {cx, cy - r}),
               curve({cx + k, cy - r}, {cx + r, cy - k}, {cx + r, cy})});
  const int size = 24;
  const std::vector<int> pixels = pixels_of(pgm_of(outline.get(), test_support::raster_frame_dimensions(size, size)),
                                            size, size);
  double covered = 0;
  for (int row = 0; row < size; ++row) {
    for (int x = 0; x < size; ++x) {
      const int y = size - 1 - row;
      const int v = pixels[row * size + x];
      covered += (255 - v) / 255.0;
      double farthest = 0;
      for (double px : {x + 0.0, x + 1.0}) {
        for (double py : {y + 0.0, y + 1.0}) farthest = std::fmax(farthest, std::hypot(px - cx, py - cy));
      }
      const double dx = std::fmax(std::fmax(x - cx, cx - (x + 1)), 0);
      const double dy = std::fmax(std::fmax(y - cy, cy - (y + 1)), 0);
      const double nearest = std::hypot(dx, dy);
      if (farthest < r - 0.15) {
        EXPECT_EQ(v, 0) << "cell " << x << "," << y;
      }
      if (nearest > r + 0.15) {
        EXPECT_EQ(v, 255) << "cell " << x << "," << y;
      }
    }
  }
  // Chords within 0.1 of the curve cut at most two thirds of 0.1 times the
  // perimeter off the circle.
  const double circle = std::numbers::pi * r * r;
  EXPECT_LT(covered, circle);
  EXPECT_GT(covered, circle - 2 * std::numbers::pi * r * 0.1 * 2 / 3);
}

struct GammaCase {
  double gamma;
  PgmMode mode;
  std::vector<int> bytes;  // for the cells below
};

TEST(WritePgm, ClampsAndMapsEveryCellThroughTheGammaTable) {
  const std::vector<int16_t> cells = {-20, 0, 1, 64, 128, 200, 254, 255, 300, 510, 600};
  const GammaCase cases[] = {
      {1, PgmMode::positive, {0, 0, 1, 64, 128, 200, 254, 255, 255, 255, 255}},
      {1, PgmMode::negative, {255, 255, 255, 255, 255, 255, 255, 255, 210, 0, 0}},
      {2.2, PgmMode::positive, {0, 0, 21, 136, 186, 228, 255, 255, 255, 255, 255}},
      {2.2, PgmMode::negative, {255, 255, 255, 255, 255, 255, 255, 255, 233, 0, 0}},
      {0.5, PgmMode::positive, {0, 0, 0, 16, 64, 157, 253, 255, 255, 255, 255}},
  };
  for (const GammaCase& c : cases) {
    std::optional<Greymap> greymap = create_greymap(static_cast<int>(cells.size()), 1);
    ASSERT_TRUE(greymap);
    greymap->cells = cells;
    MemoryStream out;
    write_pgm(out.get(), *greymap, "note", c.mode, c.gamma);
    std::string expected = "P5\n# note\n11 1 255\n";
    for (int b : c.bytes) expected += static_cast<char>(b);
    EXPECT_EQ(out.text(), expected) << "gamma " << c.gamma << (c.mode == PgmMode::negative ? " negative" : "");
  }
}

struct SizeCase {
  const char* name;
  double width, height;
  const char* error;
};

class PgmRefusedSize : public testing::TestWithParam<SizeCase> {};

// Sizes whose cells would not fit in memory that an int counts, or that are
// no sizes at all, are refused before anything is allocated or written.
TEST_P(PgmRefusedSize, FailsWithAMessageAndWritesNothing) {
  const SizeCase& c = GetParam();
  SettingsScope scope;
  last_writer_error.clear();
  OutputDimensions dimensions = test_support::raster_frame_dimensions(1, 1);
  dimensions.placement.bb_size[0] = c.width;
  dimensions.placement.bb_size[1] = c.height;
  Path square(rectangle(0, 0, 1, 1));
  MemoryStream out;
  EXPECT_EQ(pgm_page(out.get(), PathList{square.get(), 0}, dimensions), 1);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(last_writer_error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PgmRefusedSize,
    testing::Values(
        SizeCase{"two_gigabytes", 32768, 32768, "a PGM image of 32768 by 32768 pixels is too large to render"},
        SizeCase{"far_beyond_int", 1e6, 1e6, "a PGM image of 1000000 by 1000000 pixels is too large to render"},
        SizeCase{"beyond_any_int", 1e30, 10, "the PGM image size is out of range"},
        SizeCase{"not_a_number", std::numeric_limits<double>::quiet_NaN(), 10, "the PGM image size is out of range"},
        SizeCase{"negative", 10, -5, "the PGM image size is out of range"}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// Each page appends a complete image: netpbm finds both and splits them
// into the pixels that single pages give.
TEST(PgmPage, AppendsOneImagePerPage) {
  SettingsScope scope;
  Path square(rectangle(1, 1, 4, 3));
  Path bar(rectangle(0, 1, 5, 2));
  const OutputDimensions first = test_support::raster_frame_dimensions(6, 4);
  const OutputDimensions second = test_support::raster_frame_dimensions(5, 3);
  MemoryStream out;
  ASSERT_EQ(pgm_page(out.get(), PathList{square.get(), 0}, first), 0);
  ASSERT_EQ(pgm_page(out.get(), PathList{bar.get(), 0}, second), 0);

  test_support::TempDir dir;
  test_support::write_file(dir / "pages.pgm", out.text());
  std::string output;
  ASSERT_EQ(test_support::run_command("pamfile -allimages -machine '" + (dir / "pages.pgm").string() + "'", &output), 0)
      << output;
  const std::string path = (dir / "pages.pgm").string();
  EXPECT_EQ(output, path + ": PGM RAW 6 4 1 255 GRAYSCALE\n" + path + ": PGM RAW 5 3 1 255 GRAYSCALE\n");
  ASSERT_EQ(test_support::run_command("cd '" + dir.path().string() + "' && pamsplit pages.pgm page%d.pgm", &output), 0)
      << output;
  // pamsplit writes headers of its own; the pixels follow them.
  const auto pixels_at_end = [](const std::string& image, size_t count) { return image.substr(image.size() - count); };
  EXPECT_EQ(pixels_at_end(test_support::read_file(dir / "page0.pgm"), 24), pixels_at_end(pgm_of(square.get(), first), 24));
  EXPECT_EQ(pixels_at_end(test_support::read_file(dir / "page1.pgm"), 15), pixels_at_end(pgm_of(bar.get(), second), 15));
  EXPECT_EQ(test_support::read_file(dir / "page0.pgm").rfind("P5\n6 4\n255\n", 0), 0u);
  EXPECT_EQ(test_support::read_file(dir / "page1.pgm").rfind("P5\n5 3\n255\n", 0), 0u);
}

struct ReaderCase {
  const char* name;
  double gamma;
  double min_overlap;
};

class PgmRead : public testing::TestWithParam<ReaderCase> {};

// The rendered greymap, read by netpbm and Pillow and thresholded at half
// grey, must give back the raster that was traced. With gamma 1 the
// threshold cuts the edge cells at half coverage (0.984 measured); the
// default gamma lightens the edges, so fewer edge cells stay dark (0.973).
TEST_P(PgmRead, ThresholdedImageIsTheTracedRaster) {
  const ReaderCase& c = GetParam();
  SettingsScope scope;
  render_settings.pgm_gamma = c.gamma;
  const int width = 400, height = 300;
  const test_support::TestBitmap drawing = test_support::make_line_art(width, height);
  const TracedLayer traced = test_support::trace(drawing);
  test_support::TempDir dir;
  drawing.write_pbm(dir / "drawing.pbm");
  test_support::write_file(dir / "drawing.pgm",
                           pgm_of(traced.paths().first, test_support::raster_frame_dimensions(width, height)));
  std::string output;
  ASSERT_EQ(test_support::run_command("pamfile -machine '" + (dir / "drawing.pgm").string() + "'", &output), 0)
      << output;
  EXPECT_NE(output.find(": PGM RAW 400 300 1 255 GRAYSCALE"), std::string::npos) << output;
  std::string diagnostics;
  EXPECT_GT(test_support::black_pixel_iou(dir / "drawing.pgm", dir / "drawing.pbm", &diagnostics), c.min_overlap)
      << diagnostics;
}

INSTANTIATE_TEST_SUITE_P(Gammas, PgmRead,
                         testing::Values(ReaderCase{"linear", 1, 0.975}, ReaderCase{"default_gamma", 2.2, 0.96}),
                         [](const testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

}  // namespace
