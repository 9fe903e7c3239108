// The exact text of the EPS and PostScript writers on small cases.
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "trace/layer_table.h"
#include "trace/render_settings.h"
#include "writers/constructed_curve.h"
#include "writers/eps_writer.h"
#include "writers/hand_built_paths.h"
#include "writers/postscript_body.h"
#include "writers/postscript_decoders.h"
#include "writers/ps_writer.h"

namespace {

using test_support::raster_frame_dimensions;
using hand_built::MemoryStream;
using test_support::TestBitmap;

// The exact prolog the short-operator writer emits after "save". It defines one- and two-letter
// operators: "D" is "bind def", "R", "K" and "P" are roll, copy and pop, "z" closes the path, and
// "b" and "w" close the path and fill it in black or white.
const char kProlog[] =
    "/D{bind def}def\n"
    "/R{roll}D\n"
    "/K{copy}D\n"
    "/P{pop}D\n"
    "/p{3 2 R add 3 1 R add exch}D\n"
    "/t{dup 4 3 R mul 3 1 R mul}D\n"
    "/a{dup 1 sub neg 4 1 R t 5 2 R t p}D\n"
    "/m{2 K le{exch}if P}D\n"
    "/n{abs exch abs m}D\n"
    "/d{-1 t p n}D\n"
    "/s{[4 2 R] cvx def}D\n"
    "/g{7 K P 4 K P P d 5 1 R d 10 m m div 5 K 12 8 R 5 4 R a 9 4 R 3 2 R a 6 4 R curveto}D\n"
    "/e{4 2 R lineto lineto P P}D\n"
    "/q{3 K P n 10 m div}D\n"
    "/f{x y 7 4 R 5 1 R 4 K p /y s 7 2 R 2 K 9 7 R 7 6 R t p 2 K /x s}D\n"
    "/C{4 1 R q f 7 6 R g}D\n"
    "/V{q f e}D\n"
    "/c{3 1 R .5 f 7 6 R g}D\n"
    "/v{.5 f e}D\n"
    "/j{5 K P p /y s 3 K t 7 5 R p /x s x moveto P}D\n"
    "/i{.5 j}D\n"
    "/I{dup 6 1 R q j 3 2 R}D\n"
    "/z{closepath}D\n"
    "/b{0 setgray z fill}D\n"
    "/w{1 setgray z fill}D\n";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A last line without a newline is still returned; the newlines themselves are dropped.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Resets the same global settings, layer table and filtered-section state as the render tests, so
// each case starts from default settings.
class PostscriptText : public testing::Test {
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

  // Writes one EPS page into memory and returns its text; eps_page must return 0.
  std::string eps(const PathList& paths, const OutputDimensions& dimensions) {
    MemoryStream out;
    EXPECT_EQ(eps_page(out.get(), paths, dimensions), 0);
    return out.text();
  }

  // The text a body-writing function produces through the plain channel.
  template <typename Write>
  std::string body_of(Write write) {
    // Compression is switched off only while `write` runs, so the body comes out as readable text.
    // The caller's setting is restored afterwards.
    MemoryStream out;
    const int compress = render_settings.compress_output;
    render_settings.compress_output = 0;
    select_output_channel(out.get());
    write();
    render_settings.compress_output = compress;
    return out.text();
  }
};

TEST_F(PostscriptText, DefaultEpsHasClearCommentsAndACompressedBody) {
  const TracedLayer layer = test_support::trace(test_support::make_line_art(60, 40));
  const std::string compressed = eps(layer.paths(), raster_frame_dimensions(60, 40));
  render_settings.compress_output = 0;
  const std::string clear = eps(layer.paths(), raster_frame_dimensions(60, 40));

  const std::string header =
      "%!PS-Adobe-3.0 EPSF-3.0\n"
      "%%Creator: Marvelot\n"
      "%%LanguageLevel: 2\n"
      "%%BoundingBox: 0 0 60 40\n"
      "%%HiResBoundingBox: 0 0 60.000000 40.000000\n"
      "%%Pages: 1\n"
      "%%EndComments\n"
      "%%Page: 1 1\n";
  // rfind with position 0 checks that the text starts with the header followed at once by the
  // filter line.
  EXPECT_EQ(compressed.rfind(header + "currentfile /ASCII85Decode filter /LZWDecode filter cvx exec\n", 0), 0u);
  // The 9 characters are "~>" and its newline followed by the last comment, which stays outside
  // the compressed section.
  EXPECT_EQ(compressed.substr(compressed.size() - 9), "~>\n%%EOF\n");
  // Expanding the compressed text must reproduce the uncompressed file byte for byte, so both
  // modes write the same page.
  EXPECT_EQ(postscript_decoders::expand_compressed_sections(compressed), clear);

  // The "scale" line of 0.1 maps the writer's grid units, ten per pixel, to points.
  EXPECT_EQ(clear.rfind(header + "save\n" + kProlog + "0.100000 0.100000 scale\n", 0), 0u);
  EXPECT_EQ(clear.substr(clear.size() - 14), "restore\n%%EOF\n");
  // An EPS page never shows itself.
  EXPECT_EQ(clear.find("showpage"), std::string::npos);
  // In black and white no colour line precedes the paths: "b" carries it.
  const size_t paths = clear.find("scale\n") + 6;
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(clear[paths])) || clear[paths] == '-') << clear.substr(paths, 40);
}

TEST_F(PostscriptText, BodyStaysClearWithoutCompressionOrAtOtherLevels) {
  struct Case {
    int compress;
    int level;
  };
  const TracedLayer layer = test_support::trace(test_support::make_line_art(60, 40));
  // Compression is off in the first case; in the other two it is requested at levels 1 and 3. The
  // body stays readable in all three.
  for (const Case c : {Case{0, 2}, Case{1, 1}, Case{1, 3}}) {
    render_settings.compress_output = c.compress;
    render_settings.postscript_level = c.level;
    const std::string text = eps(layer.paths(), raster_frame_dimensions(60, 40));
    SCOPED_TRACE(text.substr(0, 200));
    EXPECT_NE(text.find("%%LanguageLevel: " + std::to_string(c.level) + "\n"), std::string::npos);
    EXPECT_NE(text.find("%%Page: 1 1\nsave\n/D{bind def}def\n"), std::string::npos);
    EXPECT_EQ(text.find("currentfile"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 14), "restore\n%%EOF\n");
  }
}

TEST_F(PostscriptText, BoundingBoxRoundsUpBeforeTheOutputScale) {
  struct Case {
    double margin_left, bb_width, margin_right, bb_height;
    int scale;
    const char* box;
    const char* high_resolution_box;
    const char* scale_line;
  };
  // First case: 100.2 rounds up to 101, and 101 times scale 3 gives 303, while the high-resolution
  // box keeps 300.6. Second case: 1 + 98 + 1.5 = 100.5 rounds up to 101, and 10.5 rounds up to 11.
  const Case cases[] = {
      {0, 100.2, 0, 50, 3, "0 0 303 150", "0 0 300.600000 150.000000", "0.300000 0.300000 scale"},
      {1, 98, 1.5, 10.5, 1, "0 0 101 11", "0 0 100.500000 10.500000", "0.100000 0.100000 scale"},
  };
  for (const Case& c : cases) {
    OutputDimensions dimensions = raster_frame_dimensions(10, 10);
    dimensions.margin_left = c.margin_left;
    dimensions.margin_right = c.margin_right;
    dimensions.placement.bb_size[0] = c.bb_width;
    dimensions.placement.bb_size[1] = c.bb_height;
    render_settings.output_scale = c.scale;
    render_settings.compress_output = 0;
    // An empty path list is enough, since only the header and placement are checked.
    const std::string text = eps(PathList{}, dimensions);
    EXPECT_NE(text.find(std::string("%%BoundingBox: ") + c.box + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("%%HiResBoundingBox: ") + c.high_resolution_box + "\n"), std::string::npos);
    EXPECT_NE(text.find(std::string("\n") + c.scale_line + "\n"), std::string::npos) << text;
  }
}

TEST_F(PostscriptText, PlacementTranslatesThenRotatesThenScales) {
  // A 200 x 100 raster turned by 90 degrees lands at origin (100, 0).
  OutputDimensions dimensions = raster_frame_dimensions(200, 100);
  dimensions.placement.bb_size[0] = 100;
  dimensions.placement.bb_size[1] = 200;
  dimensions.placement.origin[0] = 100;
  dimensions.margin_bottom = 5;
  render_settings.rotation = 90;
  render_settings.compress_output = 0;
  // The order of the three lines is fixed: translate, then rotate, then scale.
  EXPECT_NE(eps(PathList{}, dimensions).find("translate\n90.00 rotate\n0.100000 0.100000 scale\n"), std::string::npos);

  // Output scale 2 multiplies the box and the scale line, not the offsets.
  render_settings.output_scale = 2;
  const std::string text = eps(PathList{}, dimensions);
  // The box is (100 wide, 5 + 200 high) times 2 = 200 x 410, while the translation keeps 100 and
  // 5.
  EXPECT_NE(text.find("%%BoundingBox: 0 0 200 410\n"), std::string::npos);
  EXPECT_NE(text.find("\n100.000000 5.000000 translate\n90.00 rotate\n0.200000 0.200000 scale\n"), std::string::npos)
      << text;
}

TEST_F(PostscriptText, ColorTexts) {
  // Equal components give setgray; others give setrgbcolor. Each component is value / 255 to three
  // places, so 0x80 gives 128 / 255 = 0.502, and pure black and white print as 0 and 1.
  const std::pair<int, const char*> cases[] = {
      {0x000000, "0 setgray"},
      {0xffffff, "1 setgray"},
      {0x808080, "0.502 setgray"},
      {0xff8000, "1.000 0.502 0.000 setrgbcolor"},
      {0x0000ff, "0.000 0.000 1.000 setrgbcolor"},
  };
  for (const auto& [color, text] : cases) EXPECT_EQ(ps_color(color), text);
}

TEST_F(PostscriptText, FormattedTextIsCutAfter4095Characters) {
  const std::string long_text(5000, 'x');
  // Only the first 4095 characters of a formatted write survive.
  EXPECT_EQ(body_of([&] { write_body("%s", long_text.c_str()); }), long_text.substr(0, 4095));
  std::string expected_comment = "%";
  // The format's "%%" prints one "%", which takes one of the 4095 places and leaves 4094 for the
  // text.
  expected_comment += long_text.substr(0, 4094);
  EXPECT_EQ(body_of([&] { write_comment("%%%s", long_text.c_str()); }), expected_comment);
}

// A square with two square holes.
TEST_F(PostscriptText, OutlineAndHolesAreClosedAndFilledByMode) {
  const TestBitmap bitmap = TestBitmap::from_rows({
      "................",
      ".##############.",
      ".##############.",
      ".##....###....#.",
      ".##....###....#.",
      ".##....###....#.",
      ".##....###....#.",
      ".##############.",
      ".##############.",
      "................",
  });
  const TracedLayer layer = test_support::trace(bitmap);
  struct Case {
    int long_operators;
    int opaque;
    // The first path is the outline and the next two are its holes.
    std::vector<std::string> ends;  // the lines that close, colour and fill
  };
  // Short, transparent: the outline and the first hole are closed with "z", and the last hole's
  // "b" fills all three. Short, opaque: the outline fills black and each hole fills white. Long
  // operators: the colour is written only when it changes, so the second hole reuses "fill"
  // without a new setgray.
  const Case cases[] = {
      {0, 0, {"z", "z", "b"}},
      {0, 1, {"b", "w", "w"}},
      {1, 0, {"0 setgray", "closepath", "closepath", "closepath", "fill"}},
      {1, 1, {"closepath", "0 setgray", "fill", "closepath", "1 setgray", "fill", "closepath", "fill"}},
  };
  for (const Case& c : cases) {
    render_settings.ps_long_operators = c.long_operators;
    render_settings.opaque_mode = c.opaque;
    // Without this reset, a colour remembered from the previous case would suppress the first
    // colour line.
    ps_writer_state.remembered_color.reset();
    const std::string text = body_of([&] { fill_path_list(layer.paths()); });
    std::vector<std::string> ends;
    for (const std::string& line : lines_of(text)) {
      // Keeps only the closing, filling and colour lines; coordinates and moves are dropped.
      if (line == "z" || line == "b" || line == "w" || line == "closepath" || line == "fill" ||
          line.find("set") != std::string::npos) {
        ends.push_back(line);
      }
    }
    EXPECT_EQ(ends, c.ends) << text;
  }
}

TEST_F(PostscriptText, CompactCodingQuantisesSplitsAndBends) {
  constexpr int kCorner = POTRACE_CORNER;
  constexpr int kCurve = POTRACE_CURVETO;
  // A 4 x 4 pixel square: 40 grid units a side.
  const std::vector<potrace_dpoint_t> square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  const std::vector<int> tags = {kCurve, kCorner, kCurve, kCorner};
  struct Case {
    const char* name;
    CurveConstruction data;
    std::vector<int> tags;
    const char* text;
  };
  // With splits of 0.5, "c" needs no split operand. A split of 0.3 adds B = 0.3 x 40 = 12 and
  // switches to "C". Bend 0.8 gives 16, and bend 1.06 gives 20, the same as a full bend. A last
  // split off the middle turns the opening "i" into "I" and the closing "v" into "V".
  const Case cases[] = {
      {"all halfway: only i, c and v",
       {square, {0.8, 0, 0.8, 0}, {0.5, 0.5, 0.5, 0.5}},
       tags,
       "0 40 0 -40 i\n40 0 16 c\n0 40 v\n-40 0 16 c\nv\n"},
      {"split 0.3 on a 40-unit edge: B = 12",
       {square, {0.8, 0, 0.8, 0}, {0.3, 0.5, 0.5, 0.5}},
       tags,
       "0 40 0 -40 i\n40 0 12 16 C\n0 40 v\n-40 0 16 c\nv\n"},
      {"last split off the middle starts with I",
       {square, {0.8, 0, 0.8, 0}, {0.5, 0.5, 0.5, 0.25}},
       tags,
       "0 40 0 -40 10 I\n40 0 24 c\n0 40 v\n-40 0 16 c\nV\n"},
      {"bend beyond the corner is held at r'",
       {square, {1.06, 0, 1.06, 0}, {0.5, 0.5, 0.5, 0.5}},
       tags,
       "0 40 0 -40 i\n40 0 20 c\n0 40 v\n-40 0 20 c\nv\n"},
      {"corners 3 units apart quantise with r = 10",
       {{{0, 0}, {0.3, 0}, {0.3, 0.3}}, {0, 0, 0}, {0.26, 0.5, 0.5}},
       {kCorner, kCorner, kCorner},
       "3 3 -3 -3 i\n3 0 3 V\n0 3 v\nv\n"},
  };
  for (const Case& c : cases) {
    // The test builds its own curve from the corner points and tags, so the compact coding is
    // checked without tracing.
    hand_built::Path path(segments_of(c.data, c.tags));
    EXPECT_EQ(body_of([&] { ps_path_compact(path.get()->curve, c.data); }), c.text) << c.name;
  }
}

TEST_F(PostscriptText, PlainCodingUsesRelativeGridSteps) {
  hand_built::Path path({hand_built::corner({1, -0.25}, {1.25, 2}), hand_built::curve({1.3, 3}, {0.5, 3.06}, {0.25, 0.5})});
  // Points are scaled by ten and rounded, with halves rounding up: (0.25, 0.5) gives the start 3
  // 5, and (1, -0.25) gives 10 -2, a step of 7 -7. Each step is taken between rounded points, and
  // the three rcurveto pairs are offsets from the curve's starting point 13 20.
  EXPECT_EQ(body_of([&] { ps_path_plain(path.get()->curve); }),
            "3 5 moveto\n7 -7 rlineto\n3 22 rlineto\n0 10 -8 11 -10 -15 rcurveto\n");
}

TEST_F(PostscriptText, DocumentOfThreePages) {
  const TracedLayer layer = test_support::trace(test_support::make_line_art(40, 30));
  OutputDimensions dimensions = raster_frame_dimensions(40, 30);
  dimensions.margin_left = 72;
  dimensions.margin_bottom = 100;
  // All three scale lines still read 0.1, so the output scale does not change a fixed page.
  render_settings.output_scale = 4;  // a fixed page ignores it
  MemoryStream out;
  ASSERT_EQ(ps_init(out.get()), 0);
  for (int page = 0; page < 3; ++page) ASSERT_EQ(ps_page(out.get(), layer.paths(), dimensions), 0);
  ASSERT_EQ(ps_term(out.get()), 0);
  // Expansion restores the page bodies; the comment lines stay outside the compressed sections.
  const std::optional<std::string> text = postscript_decoders::expand_compressed_sections(out.text());
  ASSERT_TRUE(text);

  std::vector<std::string> comments;
  int shown = 0, scale_lines = 0;
  for (const std::string& line : lines_of(*text)) {
    if (line.rfind("%", 0) == 0) comments.push_back(line);
    // Each page must end with exactly one showpage.
    shown += line == "showpage";
    scale_lines += line == "0.100000 0.100000 scale";
  }
  // The page count is deferred with "(atend)" and given in the trailer.
  const std::vector<std::string> expected = {
      "%!PS-Adobe-3.0", "%%Creator: Quillane", "%%LanguageLevel: 2", "%%BoundingBox: 0 0 612 792",
      "%%Pages: (atend)", "%%EndComments", "%%BeginSetup", "%%EndSetup", "%%Page: 1 1", "%%Page: 2 2",
      "%%Page: 3 3", "%%Trailer", "%%Pages: 3", "%%EOF"};
  EXPECT_EQ(comments, expected);
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(scale_lines, 3);
  // The prolog is written once, in the setup section, not on every page.
  EXPECT_NE(text->find("%%BeginSetup\n/D{bind def}def\n"), std::string::npos);
  // Each page starts with save and moves to the margins.
  EXPECT_NE(text->find("%%Page: 2 2\nsave\n72.000000 100.000000 translate\n"), std::string::npos);
  // restore comes before showpage, so each page's state is undone before the next page begins.
  EXPECT_NE(text->find("restore\nshowpage\n%%Page: 3 3\n"), std::string::npos);
}

TEST_F(PostscriptText, LongOperatorsNeedNoPrologAndRepeatTheColourPerFile) {
  const TracedLayer layer = test_support::trace(test_support::make_line_art(40, 30));
  render_settings.ps_long_operators = 1;
  render_settings.compress_output = 0;
  // The colour state is not reset between the two files, yet each one sets its colour again after
  // "scale".
  for (int file = 0; file < 2; ++file) {
    const std::string text = eps(layer.paths(), raster_frame_dimensions(40, 30));
    EXPECT_EQ(text.find("/D{"), std::string::npos);
    EXPECT_NE(text.find("save\n0.100000 0.100000 scale\n0 setgray\n"), std::string::npos) << "file " << file;
  }
  MemoryStream out;
  ps_init(out.get());
  // With long operators there is no prolog, so the document has no setup section at all.
  EXPECT_EQ(out.text().find("Setup"), std::string::npos);
}

TEST_F(PostscriptText, ColourLayersFillWithTheirOwnColour) {
  const TracedLayer red = test_support::trace(test_support::make_line_art(40, 30), 0xff0000);
  layer_table.store(5, test_support::trace(test_support::make_line_art(40, 30), 0x0000ff));
  render_settings.color_mode = 2;
  render_settings.compress_output = 0;
  struct Case {
    int long_operators;
    const char* red_fill;
    const char* blue_fill;
  };
  // Short operators redefine "b" with the layer's colour, while long operators write the colour
  // line before the fills.
  const Case cases[] = {
      {0, "\n/b{1.000 0.000 0.000 setrgbcolor z fill}D\n", "\n/b{0.000 0.000 1.000 setrgbcolor z fill}D\n"},
      {1, "\n1.000 0.000 0.000 setrgbcolor\n", "\n0.000 0.000 1.000 setrgbcolor\n"},
  };
  for (const Case& c : cases) {
    render_settings.ps_long_operators = c.long_operators;
    for (int opaque : {0, 1}) {
      render_settings.opaque_mode = opaque;
      const std::string text = eps(red.paths(), raster_frame_dimensions(40, 30));
      const size_t red_at = text.find(c.red_fill);
      const size_t blue_at = text.find(c.blue_fill);
      ASSERT_NE(red_at, std::string::npos) << text;
      ASSERT_NE(blue_at, std::string::npos) << text;
      // Red comes from the path list passed to the writer and blue from the layer table.
      EXPECT_LT(red_at, blue_at) << "the first list before the layer table";
    }
  }
}

}  // namespace
