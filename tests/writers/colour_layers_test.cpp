// The colour layers of a colour-layer run in the writers that draw them
// beside SVG, DXF and EPS: PDF, PostScript, GeoJSON, XFig and PGM. One small
// scene of three layers, each writer's file read back by a real reader and
// probed where each colour must show.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "hand_built_paths.h"
#include "support/test_support.h"
#include "trace/layer_table.h"
#include "trace/render_settings.h"
#include "writers/geojson_writer.h"
#include "writers/output_channel.h"
#include "writers/pdf_writer.h"
#include "writers/pgm_writer.h"
#include "writers/ps_writer.h"
#include "writers/xfig_writer.h"

namespace {

using hand_built::MemoryStream;
using test_support::TestBitmap;

// The single raster size every scene bitmap shares; the probes, the row offsets and the PNG and
// PGM sizes all depend on it.
constexpr int kWidth = 48, kHeight = 32;
// Colours as 0xRRGGBB; expect_probes compares them channel by channel.
constexpr int kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff, kWhite = 0xffffff;

// The filled range is half-open, as the areas in the xfig test show: rect(4, 4, 20, 28) is 16 × 24
// = 384 pixels.
TestBitmap rect(int x0, int y0, int x1, int y1) {
  TestBitmap bitmap(kWidth, kHeight);
  bitmap.fill_rect(x0, y0, x1, y1);
  return bitmap;
}

// A point in raster pixels (y upward) and the colour that must show there.
struct Probe {
  const char* where;
  // The .5 puts each probe on a pixel centre, so the truncation in expect_probes reads that pixel
  // itself.
  double x, y;
  int color;
};

// The head list is a red block; slot 3 a green frame whose hole holds a
// blue block (slot 7) with a white gap around it.
const Probe kProbes[] = {
    {"red block", 10.5, 16.5, kRed},
    {"green frame", 25.5, 16.5, kGreen},
    {"gap in the frame's hole", 34.5, 9.5, kWhite},
    {"blue block in the hole", 34.5, 16.5, kBlue},
    {"outside", 46.5, 30.5, kWhite},
};

// Each test starts from the same scene. SetUp clears the section, switches to colour mode 2 and
// stores the green frame at slot 3 and the blue block at slot 7. head_ holds the red list that
// each writer gets as its first list.
class ColourLayers : public testing::Test {
 protected:
  void SetUp() override {
    discard_filtered_section();
    render_settings.color_mode = 2;
    TestBitmap frame = rect(24, 4, 44, 28);
    // Clearing the inside leaves a frame 4 pixels wide on every side around a 12 × 16 hole, so the
    // blue block at 31..37 × 12..20 sits in the hole with a gap of 3 or 4 pixels around it.
    frame.fill_rect(28, 8, 40, 24, false);
    // The slots are not consecutive. The PDF and PostScript tests expect the colours in slot
    // order: head, then 3, then 7.
    layer_table.store(3, test_support::trace(frame, kGreen));
    layer_table.store(7, test_support::trace(rect(31, 12, 37, 20), kBlue));
  }
  // Clearing again after each test keeps the stored layers from leaking into the next test or
  // suite.
  void TearDown() override { discard_filtered_section(); }

  PathList head() const { return head_.paths(); }

  // Reads an RGB or grey PNG/PNM through Pillow: the colour of the pixel at
  // (column, row from the top) as 0xRRGGBB.
  static int pixel(const std::filesystem::path& image, int column, int row) {
    // Pillow prints the pixel as six hex digits, which strtol reads back as 0xRRGGBB. A failed
    // command is recorded by the EXPECT below, but the function still returns whatever strtol
    // makes of the output.
    std::string output;
    const int status = test_support::run_command(
        test_support::python() + " -c \"from PIL import Image; p = Image.open('" + image.string() +
            "').convert('RGB').getpixel((" + std::to_string(column) + ", " + std::to_string(row) +
            ")); print('%02x%02x%02x' % p)\"",
        &output);
    EXPECT_EQ(status, 0) << output;
    return static_cast<int>(std::strtol(output.c_str(), nullptr, 16));
  }

  // Each probe against the rendered image, whose pixel (x, y) of the raster
  // lies at column x + left and row top - y.
  void expect_probes(const std::filesystem::path& image, int left, int top, int grey_of_colour[3] = nullptr) {
    for (const Probe& probe : kProbes) {
      SCOPED_TRACE(probe.where);
      // For the PDF at 72 dpi, left is 0 and top is kHeight - 1 = 31, so probe (10.5, 16.5) reads
      // column 10, row 31 - 16 = 15.
      const int seen = pixel(image, left + static_cast<int>(probe.x), top - static_cast<int>(probe.y));
      int expected = probe.color;
      // The grey mode maps each probe colour to the case's grey for it and maps white to 255, then
      // copies that grey to all three channels, e.g. 76 × 0x010101 = 0x4c4c4c.
      if (grey_of_colour) {
        const int grey = probe.color == kRed ? grey_of_colour[0]
                         : probe.color == kGreen ? grey_of_colour[1]
                         : probe.color == kBlue  ? grey_of_colour[2]
                                                 : 255;
        expected = grey * 0x010101;
      }
      // Each channel may differ from the expected value by at most 8.
      for (int shift : {16, 8, 0}) {
        EXPECT_NEAR((seen >> shift) & 255, (expected >> shift) & 255, 8) << std::hex << seen << " " << expected;
      }
    }
  }

  // Declared before head_, so it is constructed before head_ is traced and destroyed after it.
  hand_built::SettingsScope settings_;
  // Traced when the fixture is constructed, before SetUp runs; with no pixels of slot 0 it would
  // be the empty first list.
  TracedLayer head_ = test_support::trace(rect(4, 4, 20, 28), kRed);
  test_support::TempDir dir_;
};

// pdf_page gets only the head list; green and blue reach the file through the layer table, and
// their rg lines must follow red's in slot order.
TEST_F(ColourLayers, PdfFillsEveryLayerInItsColourAfterTheFirst) {
  MemoryStream out;
  ASSERT_EQ(pdf_init(out.get()), 0);
  ASSERT_EQ(pdf_page(out.get(), head(), test_support::raster_frame_dimensions(kWidth, kHeight)), 0);
  ASSERT_EQ(pdf_term(out.get()), 0);
  const std::string pdf = out.text();
  const size_t red = pdf.find("\n1.000 0.000 0.000 rg\n");
  const size_t green = pdf.find("\n0.000 1.000 0.000 rg\n");
  const size_t blue = pdf.find("\n0.000 0.000 1.000 rg\n");
  ASSERT_NE(red, std::string::npos) << pdf;
  EXPECT_LT(red, green);
  EXPECT_LT(green, blue);
  // A " g" line would mean the first list was filled with a grey operator instead of its red rg
  // colour.
  EXPECT_EQ(pdf.find(" g\n"), std::string::npos) << "no grey colour line: the first list takes its layer colour";

  test_support::write_file(dir_ / "layers.pdf", pdf);
  std::string output;
  // qpdf --check validates the file's structure. pdftoppm -singlefile then renders it to
  // layers.png at 72 dpi, so one point is one pixel.
  ASSERT_EQ(test_support::run_command("qpdf --check '" + (dir_ / "layers.pdf").string() + "'", &output), 0) << output;
  ASSERT_EQ(test_support::run_command("pdftoppm -r 72 -png -singlefile '" + (dir_ / "layers.pdf").string() + "' '" +
                                          (dir_ / "layers").string() + "'",
                                      &output),
            0)
      << output;
  expect_probes(dir_ / "layers.png", 0, kHeight - 1);
}

TEST_F(ColourLayers, PostscriptPagesFillEveryLayerInItsColour) {
  // With compression off, the /b colour definitions appear as plain text that find can match.
  render_settings.compress_output = 0;
  MemoryStream out;
  ASSERT_EQ(ps_init(out.get()), 0);
  ASSERT_EQ(ps_page(out.get(), head(), test_support::raster_frame_dimensions(kWidth, kHeight)), 0);
  ASSERT_EQ(ps_term(out.get()), 0);
  const std::string ps = out.text();
  const size_t red = ps.find("\n/b{1.000 0.000 0.000 setrgbcolor z fill}D\n");
  const size_t green = ps.find("\n/b{0.000 1.000 0.000 setrgbcolor z fill}D\n");
  const size_t blue = ps.find("\n/b{0.000 0.000 1.000 setrgbcolor z fill}D\n");
  ASSERT_NE(red, std::string::npos) << ps;
  EXPECT_LT(red, green);
  EXPECT_LT(green, blue);

  test_support::write_file(dir_ / "layers.ps", ps);
  std::string output;
  // Ghostscript renders onto letter paper at 72 dpi, 792 pixels high, so raster row 0 lands on
  // image row 791; hence the top of 792 - 1 below.
  ASSERT_EQ(test_support::run_command("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -sPAPERSIZE=letter -r72 "
                                      "-sOutputFile='" +
                                          (dir_ / "layers.png").string() + "' '" + (dir_ / "layers.ps").string() + "'",
                                      &output),
            0)
      << output;
  expect_probes(dir_ / "layers.png", 0, 792 - 1);
}

TEST_F(ColourLayers, GeojsonFeaturesCarryTheirLayerColour) {
  struct Case {
    const char* name;
    PathList first;
    const char* summary;
  };
  // Without pixels of index 0 the first list is empty and the file starts
  // with the first layer's feature, without a separator before it.
  const Case cases[] = {
      {"first list and two layers", head(), "features 3 rings 4 points 60\nfills 3\n"},
      {"empty first list", PathList{nullptr, 0}, "features 2 rings 3 points 51\nfills 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream out;
    // Only geojson_page runs, with no init or term, yet the prefix check below expects the
    // FeatureCollection header at offset 0.
    ASSERT_EQ(geojson_page(out.get(), c.first, test_support::raster_frame_dimensions(kWidth, kHeight)), 0);
    const std::string json = out.text();
    // rfind with position 0 can only match at the start, so this checks that the text begins with
    // the header.
    EXPECT_EQ(json.rfind("{\n\"type\": \"FeatureCollection\",\n\"features\": [\n{ \"type\": \"Feature\",\n", 0), 0u);
    const std::string png = (dir_ / "layers.png").string();
    // The counts differ by the red block: one feature, one ring and 9 points. With --raster, the
    // script's output at the png path is then probed.
    EXPECT_EQ(hand_built::read_with_script("read_geojson.py", "layers.json", json,
                                           " --raster " + std::to_string(kWidth) + " " + std::to_string(kHeight) +
                                               " '" + png + "'"),
              c.summary);
    // The probes expect red at the head block, which the empty-first-list case does not draw, so
    // only the case with a first list is probed.
    if (c.first.first) {
      EXPECT_NE(json.find("  \"properties\": { \"fill\": \"#ff0000\" },\n"), std::string::npos);
      expect_probes(png, 0, kHeight - 1);
    }
  }
}

// The head list is red; the frame, the blue block and the frame's hole become separate closed
// splines sorted by area.
TEST_F(ColourLayers, XfigPaintsLargerRegionsFirstInUserColours) {
  MemoryStream out;
  ASSERT_EQ(xfig_page(out.get(), head(), test_support::raster_frame_dimensions(kWidth, kHeight)), 0);
  const std::string fig = out.text();
  // Layer colours from 32 up in layer order, then the hole colour.
  EXPECT_NE(fig.find("\n1200 2\n0 32 #ff0000\n0 33 #00ff00\n0 34 #0000ff\n0 35 #ffffff\n6 "), std::string::npos)
      << fig;
  // By area: the frame (480 pixels), the red block (384), the frame's hole
  // (192), the blue block (48); each a step nearer.
  std::vector<std::pair<int, int>> objects;  // colour, depth
  // In an xfig spline line the fields after "3 1 0 0 0" are the fill colour and the depth; the
  // zero before them is the pen colour.
  std::istringstream lines(fig);
  for (std::string line; std::getline(lines, line);) {
    int color = 0, depth = 0;
    if (std::sscanf(line.c_str(), "3 1 0 0 0 %d %d", &color, &depth) == 2) objects.emplace_back(color, depth);
  }
  // Four objects get depths 999, 749, 499 and 249, steps of 250. Larger depths lie further back,
  // so the frame is painted first and the smaller shapes cover it.
  const std::vector<std::pair<int, int>> expected = {{33, 999}, {32, 749}, {35, 499}, {34, 249}};
  EXPECT_EQ(objects, expected);

  test_support::write_file(dir_ / "layers.fig", fig);
  std::string output;
  // render_fig.py draws the figure into layers.png using the page offset 0, 792 - 32 = 760 and the
  // 48 × 32 window, so the probes use the same left and top as for the PDF.
  ASSERT_EQ(test_support::run_command(test_support::python() + " " + LINOVRA_TESTS_DIR + "/writers/render_fig.py '" +
                                          (dir_ / "layers.fig").string() + "' '" + (dir_ / "layers.png").string() +
                                          "' 0 " + std::to_string(792 - kHeight) + " " + std::to_string(kWidth) +
                                          " " + std::to_string(kHeight) + " --colour",
                                      &output),
            0)
      << output;
  expect_probes(dir_ / "layers.png", 0, kHeight - 1);
}

TEST_F(ColourLayers, XfigSharesOneColourNumberPerColour) {
  // Drops the frame and blue block that SetUp stored, leaving only this test's two layers.
  layer_table.release();
  // Layer 2's red equals the head list's red, so the table should define just two user colours, 32
  // for red and 33 for white.
  layer_table.store(2, test_support::trace(rect(24, 4, 30, 10), kRed));
  layer_table.store(9, test_support::trace(rect(34, 4, 44, 10), kWhite));
  MemoryStream out;
  ASSERT_EQ(xfig_page(out.get(), head(), test_support::raster_frame_dimensions(kWidth, kHeight)), 0);
  const std::string fig = out.text();
  EXPECT_NE(fig.find("\n1200 2\n0 32 #ff0000\n0 33 #ffffff\n6 "), std::string::npos) << fig;
  // The white layer's spline carries fill colour 33, the shared number, rather than a number of
  // its own.
  EXPECT_NE(fig.find("3 1 0 0 0 33 "), std::string::npos) << "the white layer";
}

// More objects than depths: the depths still never grow along the file and
// stay within the format's 0 to 999.
TEST_F(ColourLayers, XfigSpreadsManyObjectsOverTheDepths) {
  // Only the dots, passed as the first list, are drawn.
  layer_table.release();
  TestBitmap dots(140, 140);
  for (int y = 0; y < 35; ++y) {
    // 35 × 35 dots on a 4-pixel grid, each 2 or 3 pixels wide by (x + y) parity and 2 or 3 tall by
    // y parity, so the areas both tie and differ.
    for (int x = 0; x < 35; ++x) dots.fill_rect(4 * x, 4 * y, 4 * x + 2 + (x + y) % 2, 4 * y + 2 + y % 2);
  }
  const TracedLayer traced = test_support::trace(dots, kBlue);
  MemoryStream out;
  ASSERT_EQ(xfig_page(out.get(), traced.paths(), test_support::raster_frame_dimensions(140, 140)), 0);
  std::istringstream lines(out.text());
  std::vector<int> depths;
  for (std::string line; std::getline(lines, line);) {
    int color = 0, depth = 0;
    if (std::sscanf(line.c_str(), "3 1 0 0 0 %d %d", &color, &depth) == 2) depths.push_back(depth);
  }
  // One spline per dot: 1225 objects for the 1000 depths from 0 to 999, so some depths must
  // repeat.
  ASSERT_EQ(depths.size(), 35u * 35u);
  EXPECT_EQ(depths.front(), 999);
  EXPECT_GE(depths.back(), 0);
  // Sorted when read backwards means the depths never increase along the file.
  EXPECT_TRUE(std::is_sorted(depths.rbegin(), depths.rend()));
}

TEST_F(ColourLayers, PgmPaintsEachLayerInTheGreyOfItsColour) {
  // Integer luminance: red 76, green 149, blue 29.
  struct Case {
    double gamma;
    int greys[3];
  };
  // The 2.2 greys equal 255 · (g / 255)^(1 / 2.2) of the linear ones, e.g. 255 · (76 / 255)^(1 /
  // 2.2) ≈ 147 and 29 gives ≈ 95.
  const Case cases[] = {{1.0, {76, 149, 29}}, {2.2, {147, 200, 95}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gamma);
    render_settings.pgm_gamma = c.gamma;
    MemoryStream out;
    ASSERT_EQ(pgm_page(out.get(), head(), test_support::raster_frame_dimensions(kWidth, kHeight)), 0);
    test_support::write_file(dir_ / "layers.pgm", out.text());
    std::string output;
    // pamfile must accept the bytes as a PNM before Pillow probes them.
    ASSERT_EQ(test_support::run_command("pamfile '" + (dir_ / "layers.pgm").string() + "'", &output), 0) << output;
    // expect_probes takes a non-const array, so the case's greys are copied.
    int greys[3] = {c.greys[0], c.greys[1], c.greys[2]};
    expect_probes(dir_ / "layers.pgm", 0, kHeight - 1, greys);
  }
}

// A single black layer in colour mode must give byte for byte the same PGM as black-and-white
// mode.
TEST_F(ColourLayers, PgmOfOneBlackLayerIsTheBlackAndWhiteImage) {
  layer_table.release();
  const TracedLayer black = test_support::trace(test_support::make_line_art(kWidth, kHeight), 0x000000);
  MemoryStream colour, black_and_white;
  ASSERT_EQ(pgm_page(colour.get(), black.paths(), test_support::raster_frame_dimensions(kWidth, kHeight)), 0);
  // The same paths are written again with only the colour mode changed.
  render_settings.color_mode = 0;
  ASSERT_EQ(pgm_page(black_and_white.get(), black.paths(), test_support::raster_frame_dimensions(kWidth, kHeight)),
            0);
  EXPECT_EQ(colour.text(), black_and_white.text());
}

}  // namespace
