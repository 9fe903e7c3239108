// Ghostscript renders what the EPS and PostScript writers produce; the
// pixels must match the raster that was traced.
#include <array>
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "trace/layer_table.h"
#include "trace/render_settings.h"
#include "writers/eps_writer.h"
#include "writers/postscript_body.h"
#include "writers/ps_writer.h"

namespace {

namespace fs = std::filesystem;
using test_support::black_pixel_iou;
using test_support::raster_frame_dimensions;
using test_support::TestBitmap;

// Renders with Ghostscript, anti-aliased as a viewer shows it (without it
// every filled edge spreads by up to a pixel). Any message counts as a
// failure, since gs reports PostScript errors on its output.
void render(const fs::path& input, const std::string& options, const fs::path& output) {
  std::string messages;
  const int status = test_support::run_command("gs -q -dSAFER -dBATCH -dNOPAUSE -dGraphicsAlphaBits=4 " + options +
                                                   " -sOutputFile='" +
                                                   output.string() + "' '" + input.string() + "'",
                                               &messages);
  // The collected messages are printed only when the exit status is non-zero.
  EXPECT_EQ(status, 0) << messages;
  EXPECT_EQ(messages, "") << input;
}

// Renders an EPS file at its own size in points, one pixel per point
// unless `resolution` says otherwise.
fs::path render_eps(const fs::path& eps, int width, int height, int resolution = 72, const char* device = "pgmraw") {
  fs::path output = eps;
  // The "ppmraw" device gets a .ppm name and every other device gets .pgm.
  output.replace_extension(std::string(".") + (std::string(device) == "ppmraw" ? "ppm" : "pgm"));
  // -g fixes the image size in pixels and -dEPSCrop crops the page to the bounding box. A 300 x
  // 240 box at 72 dpi therefore fills a 300 x 240 image.
  render(eps,
         std::string("-sDEVICE=") + device + " -r" + std::to_string(resolution) + " -g" + std::to_string(width) + "x" +
             std::to_string(height) + " -dEPSCrop",
         output);
  return output;
}

double iou(const fs::path& rendered, const fs::path& reference) {
  std::string diagnostics;
  // A negative value means no comparison could be made; it is reported with the diagnostics.
  const double value = black_pixel_iou(rendered, reference, &diagnostics);
  EXPECT_GE(value, 0) << diagnostics;
  return value;
}

// The writers read global render settings, the layer table and a filtered-section state. The
// fixture resets all of them around each test so no test sees another's settings or layers.
class PostscriptRender : public testing::Test {
 protected:
  void SetUp() override {
    reset_render_settings();
    discard_filtered_section();
  }
  void TearDown() override {
    reset_render_settings();
    layer_table.release();
    discard_filtered_section();
  }

  // Writes one EPS page into the temporary directory and returns its path; eps_page must return 0.
  fs::path write_eps(const std::string& name, const PathList& paths, const OutputDimensions& dimensions) {
    const fs::path path = dir / name;
    test_support::FilePtr file = test_support::open_file(path, "wb");
    EXPECT_EQ(eps_page(file.get(), paths, dimensions), 0);
    return path;
  }

  test_support::TempDir dir;
};

TEST_F(PostscriptRender, EpsInEveryModeDrawsTheTracedRaster) {
  const TestBitmap raster = test_support::make_line_art(300, 240);
  raster.write_pbm(dir / "raster.pbm");
  const TracedLayer layer = test_support::trace(raster);
  // Each int is copied into the render_settings field of the same meaning before the file is
  // written.
  struct Mode {
    const char* name;
    int compress, level, long_operators, opaque;
  };
  // The list covers compression on and off, short and long operators, transparent and opaque
  // holes, and levels 1 to 3. The last mode turns every non-default option on at once.
  const Mode modes[] = {
      {"defaults", 1, 2, 0, 0},         {"uncompressed", 0, 2, 0, 0}, {"long operators", 1, 2, 1, 0},
      {"opaque", 1, 2, 0, 1},           {"long opaque", 1, 2, 1, 1},  {"level 3", 1, 3, 0, 0},
      {"level 1 long uncompressed opaque", 0, 1, 1, 1},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    render_settings.compress_output = mode.compress;
    render_settings.postscript_level = mode.level;
    render_settings.ps_long_operators = mode.long_operators;
    render_settings.opaque_mode = mode.opaque;
    const fs::path eps = write_eps(std::string(mode.name) + ".eps", layer.paths(), raster_frame_dimensions(300, 240));
    // The EPS box of a W x H raster is W x H points, so rendering at 72 dpi gives one pixel per
    // raster pixel, directly comparable with raster.pbm.
    EXPECT_GT(iou(render_eps(eps, 300, 240), dir / "raster.pbm"), 0.97);
  }
}

// The prolog's short operators must rebuild the very curves that the plain
// coding spells out.
TEST_F(PostscriptRender, CompactAndPlainCodingsDrawTheSamePixels) {
  const TestBitmap raster = test_support::make_line_art(300, 240);
  raster.write_pbm(dir / "raster.pbm");
  const TracedLayer layer = test_support::trace(raster);
  for (const bool compact : {true, false}) {
    test_support::FilePtr file = test_support::open_file(dir / (compact ? "compact.eps" : "plain.eps"), "wb");
    // Every write_comment and write_body call below goes to this file until another channel is
    // selected.
    select_output_channel(file.get());
    // write_comment takes a printf format, so "%%" prints one "%": "%%%%BoundingBox" writes
    // "%%BoundingBox".
    write_comment("%%!PS-Adobe-3.0 EPSF-3.0\n");
    write_comment("%%%%BoundingBox: 0 0 300 240\n");
    write_body("save\n");
    write_prolog();
    write_placement(raster_frame_dimensions(300, 240), 1);
    for (const potrace_path_t* path = layer.state->plist; path; path = path->next) {
      const std::optional<CurveConstruction> data = derive_curve_construction(path->curve);
      if (compact) {
        // The compact coding needs the construction data, so a path that yields none fails the
        // test instead of being skipped.
        ASSERT_TRUE(data);
        ps_path_compact(path->curve, *data);
      } else {
        ps_path_plain(path->curve);
      }
      // A path followed by a hole is only closed with "z", so the hole joins the same fill that a
      // later "b" performs.
      write_body(path->next && path->next->sign == '-' ? "z\n" : "b\n");
    }
    write_body("restore\n");
    write_comment("%%%%EOF\n");
  }
  // Four pixels per raster pixel, so that a tenth of a pixel shows.
  const fs::path compact = render_eps(dir / "compact.eps", 1200, 960, 288);
  const fs::path plain = render_eps(dir / "plain.eps", 1200, 960, 288);
  // The two codings are compared with each other more strictly than either is compared with the
  // raster.
  EXPECT_GT(iou(compact, plain), 0.995);
  EXPECT_GT(iou(render_eps(dir / "compact.eps", 300, 240), dir / "raster.pbm"), 0.97);
}

TEST_F(PostscriptRender, RotatedEpsStaysInItsBox) {
  const TestBitmap raster = test_support::make_line_art(240, 160);
  TestBitmap turned(160, 240);  // a quarter turn counter-clockwise
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x) turned.set(159 - y, x, raster.get(x, y));
  turned.write_pbm(dir / "turned.pbm");
  const TracedLayer layer = test_support::trace(raster);

  OutputDimensions dimensions = raster_frame_dimensions(240, 160);
  // The box swaps to 160 x 240 for the turned drawing.
  dimensions.placement.bb_size[0] = 160;
  dimensions.placement.bb_size[1] = 240;
  // Turning by 90 degrees moves x into [-160, 0], and the origin of 160 shifts it back to [0,
  // 160].
  dimensions.placement.origin[0] = 160;
  render_settings.rotation = 90;
  const fs::path eps = write_eps("turned.eps", layer.paths(), dimensions);
  EXPECT_GT(iou(render_eps(eps, 160, 240, 72), dir / "turned.pbm"), 0.97);
}

TEST_F(PostscriptRender, PostScriptPagesSitWhereTheFixedPageFittingPutsThem) {
  // 234 x 162 pixels on the default 612 x 792 page: the usable 468 x 648
  // points give the factor min(468 / 234, 648 / 162) = 2, so the drawing is
  // 468 x 324 points, 72 points from the left and (792 - 324) / 2 = 234
  // from the bottom.
  const TestBitmap raster = test_support::make_line_art(234, 162);
  const TracedLayer layer = test_support::trace(raster);
  OutputDimensions dimensions = raster_frame_dimensions(234, 162);
  dimensions.width = dimensions.placement.bb_size[0] = 468;
  dimensions.height = dimensions.placement.bb_size[1] = 324;
  dimensions.placement.axis_scale_x = dimensions.placement.axis_scale_y = 2;
  dimensions.margin_left = 72;
  dimensions.margin_bottom = 234;
  // Only the left and bottom margins place the drawing; the right and top margins are left unset.
  dimensions.margin_right = dimensions.margin_top = kNotGiven;

  // The page at 36 dpi: one pixel per raster pixel, the drawing at (36, 117).
  TestBitmap page(306, 396);
  // The drawing is centred vertically, so the gaps above and below are both 117 pixels (396 - 117
  // - 162 = 117). The result holds whichever way rows are counted.
  for (int y = 0; y < 162; ++y)
    for (int x = 0; x < 234; ++x) page.set(36 + x, 117 + y, raster.get(x, y));
  page.write_pbm(dir / "page.pbm");

  for (const int long_operators : {0, 1}) {
    SCOPED_TRACE(long_operators);
    render_settings.ps_long_operators = long_operators;
    const fs::path ps = dir / ("document" + std::to_string(long_operators) + ".ps");
    {
      test_support::FilePtr file = test_support::open_file(ps, "wb");
      ASSERT_EQ(ps_init(file.get()), 0);
      // Three identical pages share one document: init once, one ps_page call per page, then term.
      for (int i = 0; i < 3; ++i) ASSERT_EQ(ps_page(file.get(), layer.paths(), dimensions), 0);
      ASSERT_EQ(ps_term(file.get()), 0);
    }
    const fs::path pattern = dir / ("page" + std::to_string(long_operators) + "-%d.pgm");
    // The "%d" in the output name makes Ghostscript write one numbered file per page, starting at
    // 1.
    render(ps, "-sDEVICE=pgmraw -r36 -g306x396", pattern);
    for (int i = 1; i <= 3; ++i) {
      const fs::path rendered = dir / ("page" + std::to_string(long_operators) + "-" + std::to_string(i) + ".pgm");
      ASSERT_TRUE(fs::exists(rendered)) << rendered;
      EXPECT_GT(iou(rendered, dir / "page.pbm"), 0.97);
    }
    // A fourth file would mean an extra page was shown.
    EXPECT_FALSE(fs::exists(dir / ("page" + std::to_string(long_operators) + "-4.pgm")));
  }
}

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Lets gtest print an Rgb when an equality check fails.
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The colour at (x, y), y counted from the bottom, of a binary PPM.
Rgb pixel(const std::string& ppm, int x, int y) {
  std::istringstream in(ppm);
  std::string magic;
  int numbers[3] = {0, 0, 0};  // width, height, depth
  in >> magic;
  // Reads width, height and depth from the header, skipping "#" comment lines before each number.
  for (int& number : numbers) {
    while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
    in >> number;
  }
  const int width = numbers[0], height = numbers[1];
  // The pixel data starts one byte after the depth number, past the single whitespace that ends
  // the header.
  const size_t data = static_cast<size_t>(in.tellg()) + 1;
  // PPM rows run from the top, so y counted from the bottom becomes row height - 1 - y; for
  // example y = 75 in an 80-row image is row 4. Each pixel takes one byte per channel.
  const size_t at = data + 3 * (static_cast<size_t>(height - 1 - y) * width + x);
  // {-1, -1, -1} equals no real colour, so an unreadable image or an out-of-range pixel fails the
  // caller's check.
  if (magic != "P6" || at + 2 >= ppm.size()) return {-1, -1, -1};
  return {static_cast<unsigned char>(ppm[at]), static_cast<unsigned char>(ppm[at + 1]),
          static_cast<unsigned char>(ppm[at + 2])};
}

TEST_F(PostscriptRender, ColourLayersKeepTheirColours) {
  // A red frame (a square with a square hole) and a blue disc, traced as
  // two layers of one drawing.
  TestBitmap frame(120, 80), disc(120, 80);
  frame.fill_rect(10, 10, 60, 70);
  frame.fill_rect(25, 25, 45, 55, false);
  disc.fill_disc(90, 40, 20);
  const TracedLayer red = test_support::trace(frame, 0xff0000);
  // The blue disc goes into the layer table rather than the path list passed to the writer; the
  // check at (90, 40) shows the writer draws it anyway.
  layer_table.store(5, test_support::trace(disc, 0x0000ff));
  render_settings.color_mode = 2;
  // The expectations show this colour only where the hole is, and only in opaque mode.
  render_settings.opaque_fill_color = 0x00ff00;

  const Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 255, 0}, kWhite{255, 255, 255};
  for (const int long_operators : {0, 1}) {
    for (const int opaque : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "long " << long_operators << ", opaque " << opaque);
      render_settings.ps_long_operators = long_operators;
      render_settings.opaque_mode = opaque;
      const std::string name = "layers" + std::to_string(long_operators) + std::to_string(opaque) + ".eps";
      const fs::path eps = write_eps(name, red.paths(), raster_frame_dimensions(120, 80));
      const std::string ppm = test_support::read_file(render_eps(eps, 120, 80, 72, "ppmraw"));
      // (15, 40) lies on the frame, (90, 40) is the disc's centre, (35, 40) is inside the hole and
      // (100, 75) is outside every shape.
      EXPECT_EQ(pixel(ppm, 15, 40), kRed);
      EXPECT_EQ(pixel(ppm, 90, 40), kBlue);
      EXPECT_EQ(pixel(ppm, 35, 40), opaque ? kGreen : kWhite) << "the hole";
      EXPECT_EQ(pixel(ppm, 100, 75), kWhite);
    }
  }
}

}  // namespace
