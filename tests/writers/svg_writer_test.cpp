/*
 * Tests the SVG and gimppath page writers by comparing their text with expected documents and by
 * rendering one drawing back. Each test opens a SettingsScope, changes render_settings (and the
 * layer_table in the colour tests), builds outlines from hand_built Paths linked through next,
 * childlist and sibling, and then calls a page function through write_page into a MemoryStream.
 * The checks cover the header and group transform, path-data spelling (relative commands, grid
 * rounding, line breaks), how nested shapes and colour layers are grouped, and a pixel overlap
 * with the source raster after rsvg-convert renders the document.
 */
#include "writers/svg_writer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "trace/layer_table.h"
#include "trace/render_settings.h"
#include "hand_built_paths.h"

namespace {

using hand_built::corner;
using hand_built::curve;
using hand_built::MemoryStream;
using hand_built::Path;
using hand_built::rectangle;
using hand_built::SettingsScope;

// The expected opening for a 2 x 2 frame at default settings. scale(0.1,-0.1) puts path data in
// tenths of a pixel with y flipped, so a 2-pixel side is written as 20, and translate(0,2) moves
// the flipped drawing back onto the page.
const char kHeaderTo2x2[] =
    "<?xml version=\"1.0\" standalone=\"no\"?>\n"
    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 20010904//EN\"\n"
    " \"http://www.w3.org/TR/2001/REC-SVG-20010904/DTD/svg10.dtd\">\n"
    "<svg version=\"1.0\" xmlns=\"http://www.w3.org/2000/svg\"\n"
    " width=\"2.000000pt\" height=\"2.000000pt\" viewBox=\"0 0 2.000000 2.000000\"\n"
    " preserveAspectRatio=\"xMidYMid meet\">\n"
    "<metadata>\n"
    "Created by Tessolind\n"
    "</metadata>\n"
    "<g transform=\"translate(0.000000,2.000000) scale(0.100000,-0.100000)\"\n"
    "fill=\"#000000\" stroke=\"none\">\n";
const char kFooter[] = "</g>\n</svg>\n";

// Writes only the page part, with no init or term calls, and requires the page function to return
// 0 so that a failing writer also fails the test.
std::string write_page(int (*page)(FILE*, const PathList&, const OutputDimensions&), const PathList& paths,
                       const OutputDimensions& dimensions) {
  MemoryStream out;
  EXPECT_EQ(page(out.get(), paths, dimensions), 0);
  return out.text();
}

// All outline tests go through the black list colour 0x000000.
std::string svg_of(const potrace_path_t* first, const OutputDimensions& dimensions) {
  return write_page(svg_page, PathList{first, 0x000000}, dimensions);
}

// The text between the opening of the outer group and its end.
std::string body_of(const std::string& document) {
  // The first match is the outer group's opening line from the header. Path elements also carry
  // stroke="none", but there it is followed by " d=", not ">\n".
  const std::string opening = "stroke=\"none\">\n";
  const size_t start = document.find(opening);
  const size_t end = document.rfind(kFooter);
  // The "(no body)" prefix makes a missing marker show the whole document in the failure message
  // instead of a confusing substring.
  if (start == std::string::npos || end == std::string::npos) return "(no body) " + document;
  return document.substr(start + opening.size(), end - start - opening.size());
}

// A 2 x 2 square with a square hole, a small square inside the hole, and a
// second top-level square beside it.
struct NestedShapes {
  // Holes are built with the reversed flag, so they run against the outline's direction.
  Path outer{rectangle(0, 0, 2, 2)};
  Path hole{rectangle(0.5, 0.5, 1.5, 1.5, true)};
  Path inner{rectangle(0.7, 0.7, 1.3, 1.3)};
  Path beside{rectangle(3, 0, 4, 1)};

  // next chains all four outlines in the order outer, hole, inner, beside. childlist and sibling
  // give the tree: the hole under outer, inner under the hole, and beside level with outer.
  NestedShapes() {
    outer.get()->next = hole.get();
    hole.get()->next = inner.get();
    inner.get()->next = beside.get();
    outer.get()->childlist = hole.get();
    hole.get()->childlist = inner.get();
    outer.get()->sibling = beside.get();
  }
  const potrace_path_t* first() { return outer.get(); }
};

// Worked example: the hole starts at (0.5,0.5), which is grid (5,5). The relative "m5 5" is taken
// from the outline's start at (0,0). It then runs upward first ("l0 10") because it is reversed.
TEST(SvgPage, WritesTheDocumentAtTheDefaultSettings) {
  SettingsScope scope;
  Path outer(rectangle(0, 0, 2, 2));
  Path hole(rectangle(0.5, 0.5, 1.5, 1.5, true));
  outer.get()->next = hole.get();
  outer.get()->childlist = hole.get();
  // The hole's move is relative to the outline's start, and its "l0" still
  // fits on the line while the next number does not.
  EXPECT_EQ(svg_of(outer.get(), test_support::raster_frame_dimensions(2, 2)),
            std::string(kHeaderTo2x2) +
                "<path fill=\"#000000\" stroke=\"none\" d=\"M0 0 l20 0 0 20 -20 0 0 -20z m5 5 l0\n"
                "10 10 0 0 -10 -10 0z\"/>\n" +
                kFooter);
}

// The newer drawings' path data: half pixels, no blank before a sign or a
// command letter, no stroke attribute on the path.
TEST(SvgPage, CompactPathDataOnTheHalfPixelGrid) {
  // Compact data drops blanks before signs and letters. Half-pixel mode changes the scale to 0.5,
  // so the 2-pixel side becomes 4 and the hole's start at 0.5 becomes 1.
  SettingsScope scope;
  render_settings.compact_svg = true;
  render_settings.half_pixel_svg = true;
  Path outer(rectangle(0, 0, 2, 2));
  Path hole(rectangle(0.5, 0.5, 1.5, 1.5, true));
  outer.get()->next = hole.get();
  outer.get()->childlist = hole.get();
  std::string header = kHeaderTo2x2;
  // 25 is the length of "scale(0.100000,-0.100000)".
  header.replace(header.find("scale(0.100000,-0.100000)"), 25, "scale(0.500000,-0.500000)");
  EXPECT_EQ(svg_of(outer.get(), test_support::raster_frame_dimensions(2, 2)),
            header + "<path fill=\"#000000\" d=\"M0 0l4 0 0 4-4 0 0-4zm1 1l0 2 2 0 0-2-2 0z\"/>\n" + kFooter);
}

// Lines of compact data still end by column 75, at a blank or before a sign
// or a letter.
TEST(SvgPage, CompactPathDataKeepsItsLinesShort) {
  // The same figure-eight-like path as the command-letter test, mirrored to twice its length, so
  // that the compact data must break inside a c command before the sign of "-10".
  SettingsScope scope;
  render_settings.compact_svg = true;
  Path path({curve({1, 0}, {2, 0}, {2, 1}), curve({2, 2}, {1, 2}, {1, 3}), corner({0, 3}, {0, 2}),
             curve({0, 1}, {0, 0.5}, {0, 0}), curve({-1, 0}, {-2, 0}, {-2, -1}), curve({-2, -2}, {-1, -2}, {-1, -3}),
             corner({0, -3}, {0, -2}), curve({0, -1}, {0, -0.5}, {0, 0})});
  const std::string body = body_of(svg_of(path.get(), test_support::raster_frame_dimensions(2, 3)));
  EXPECT_EQ(body,
            "<path fill=\"#000000\" d=\"M0 0c10 0 20 0 20 10 0 10-10 10-10 20l-10 0 0-10c0\n"
            "-10 0-15 0-20-10 0-20 0-20-10 0-10 10-10 10-20l10 0 0 10c0 10 0 15 0 20z\"/>\n");
}

// A null list still writes the header and the closing tags with nothing between them.
TEST(SvgPage, EmptyListGivesAGroupWithoutElements) {
  SettingsScope scope;
  EXPECT_EQ(svg_of(nullptr, test_support::raster_frame_dimensions(2, 2)), std::string(kHeaderTo2x2) + kFooter);
}

struct TransformCase {
  const char* name;
  int output_scale;
  double rotation;
  double margin_left, margin_right, margin_top, margin_bottom;
  double origin_y;
  const char* size_line;
  const char* transform_line;
};

class SvgTransform : public testing::TestWithParam<TransformCase> {};

// Page size is scaled by output_scale, margins included. The translate takes the left margin for x
// and the page height minus the bottom margin for y, both unscaled. Worked "scale5" case: width 5
// x (4+1+0.5) = 27.5, height 5 x (2+0.5+2) = 22.5, translate y 22.5 - 2 = 20.5, and scale 0.1 x 5
// = 0.5.
TEST_P(SvgTransform, ScalesPageAndGridButNotTheOffsets) {
  const TransformCase& c = GetParam();
  SettingsScope scope;
  render_settings.output_scale = c.output_scale;
  render_settings.rotation = c.rotation;
  OutputDimensions dimensions = test_support::raster_frame_dimensions(4, 2);
  dimensions.margin_left = c.margin_left;
  dimensions.margin_right = c.margin_right;
  dimensions.margin_top = c.margin_top;
  dimensions.margin_bottom = c.margin_bottom;
  // In the "no_translation" case origin y is 2, the frame's height, and the expected line has no
  // translate() at all.
  dimensions.placement.origin[1] = c.origin_y;
  const std::string document = svg_of(nullptr, dimensions);
  EXPECT_NE(document.find(std::string("\n") + c.size_line + "\n"), std::string::npos) << document;
  EXPECT_NE(document.find(std::string("\n") + c.transform_line + "\n"), std::string::npos) << document;
}

// "rotated" keeps the page size and inserts rotate(-30.00) between translate and scale.
INSTANTIATE_TEST_SUITE_P(
    Settings, SvgTransform,
    testing::Values(
        TransformCase{"defaults", 1, 0, 0, 0, 0, 0, 0,
                      " width=\"4.000000pt\" height=\"2.000000pt\" viewBox=\"0 0 4.000000 2.000000\"",
                      "<g transform=\"translate(0.000000,2.000000) scale(0.100000,-0.100000)\""},
        TransformCase{"margins", 1, 0, 1, 0.5, 0.5, 2, 0,
                      " width=\"5.500000pt\" height=\"4.500000pt\" viewBox=\"0 0 5.500000 4.500000\"",
                      "<g transform=\"translate(1.000000,2.500000) scale(0.100000,-0.100000)\""},
        TransformCase{"scale5", 5, 0, 1, 0.5, 0.5, 2, 0,
                      " width=\"27.500000pt\" height=\"22.500000pt\" viewBox=\"0 0 27.500000 22.500000\"",
                      "<g transform=\"translate(1.000000,20.500000) scale(0.500000,-0.500000)\""},
        TransformCase{"rotated", 1, 30, 0, 0, 0, 0, 0,
                      " width=\"4.000000pt\" height=\"2.000000pt\" viewBox=\"0 0 4.000000 2.000000\"",
                      "<g transform=\"translate(0.000000,2.000000) rotate(-30.00) scale(0.100000,-0.100000)\""},
        TransformCase{"no_translation", 1, 0, 0, 0, 0, 0, 2,
                      " width=\"4.000000pt\" height=\"2.000000pt\" viewBox=\"0 0 4.000000 2.000000\"",
                      "<g transform=\"scale(0.100000,-0.100000)\""}),
    [](const testing::TestParamInfo<TransformCase>& info) { return std::string(info.param.name); });

// The second curve reuses "c" and the line after the corner starts "l" only once. The break falls
// between "-10" and "20" because the next number would pass the line limit.
TEST(SvgPage, ConsecutiveSegmentsShareTheirCommandLetter) {
  SettingsScope scope;
  Path path({curve({1, 0}, {2, 0}, {2, 1}), curve({2, 2}, {1, 2}, {1, 3}), corner({0, 3}, {0, 2}),
             curve({0, 1}, {0, 0.5}, {0, 0})});
  EXPECT_EQ(body_of(svg_of(path.get(), test_support::raster_frame_dimensions(2, 3))),
            "<path fill=\"#000000\" stroke=\"none\" d=\"M0 0 c10 0 20 0 20 10 0 10 -10 10 -10\n"
            "20 l-10 0 0 -10 c0 -10 0 -15 0 -20z\"/>\n");
}

TEST(SvgPage, ClosingZMayEndALineAtColumn76) {
  SettingsScope scope;
  Path path(rectangle(10, 0, 210, 200));
  const std::string body = body_of(svg_of(path.get(), test_support::raster_frame_dimensions(210, 200)));
  // A "z" is the only thing that may reach column 76. The ASSERT pins the line length so that the
  // case keeps testing exactly that edge.
  const std::string data_line = "<path fill=\"#000000\" stroke=\"none\" d=\"M100 0 l2000 0 0 2000 -2000 0 0 -2000z";
  ASSERT_EQ(data_line.size(), 76u);
  EXPECT_EQ(body, data_line + "\"/>\n");
}

TEST(SvgPage, GridCoordinatesRoundHalfwayUpward) {
  struct Case {
    double v;
    const char* grid;
  };
  // Each value times ten is rounded with halves going toward plus infinity: 0.25 becomes 2.5 and
  // then 3, while -0.25 becomes -2.5 and then -2. Likewise 2.25 becomes 23 and -2.25 becomes -22.
  // Values off the half point round to the nearest: 0.24 becomes 2 and -0.26 becomes -3.
  const Case cases[] = {{0.25, "3"}, {-0.25, "-2"}, {2.25, "23"}, {-2.25, "-22"}, {0.24, "2"}, {-0.26, "-3"}};
  for (const Case& c : cases) {
    SettingsScope scope;
    Path path({corner({0, 0}, {c.v, c.v})});
    const std::string body = body_of(svg_of(path.get(), test_support::raster_frame_dimensions(1, 1)));
    // rfind with position 0 is a starts-with test on the body.
    EXPECT_EQ(body.rfind(std::string("<path fill=\"#000000\" stroke=\"none\" d=\"M") + c.grid + " " + c.grid + " l", 0), 0u)
        << c.v << ": " << body;
  }
}

struct TreeCase {
  const char* name;
  int opaque_mode;
  int grouping_mode;
  std::string body;
};

class SvgTree : public testing::TestWithParam<TreeCase> {};

TEST_P(SvgTree, WalksTheShapesInsideHoles) {
  const TreeCase& c = GetParam();
  SettingsScope scope;
  render_settings.opaque_mode = c.opaque_mode;
  render_settings.grouping_mode = c.grouping_mode;
  render_settings.foreground_color = 0x123456;
  render_settings.opaque_fill_color = 0xabcdef;
  // The list colour 0x00ff00 differs from both settings colours, so each case shows which colour
  // the walk chose.
  NestedShapes shapes;
  // The transparent walk fills with the list's colour, the opaque walk with
  // the foreground and opaque fill colours.
  EXPECT_EQ(body_of(write_page(svg_page, PathList{shapes.first(), 0x00ff00}, test_support::raster_frame_dimensions(4, 2))),
            c.body);
}

const std::string kOuter = "M0 0 l20 0 0 20 -20 0 0 -20z";
const std::string kInner = "M7 7 l6 0 0 6 -6 0 0 -6z";
const std::string kBeside = "M30 0 l10 0 0 10 -10 0 0 -10z";
// Builds the opening of a filled path element of the given hex colour, up to the start of its
// data.
std::string tag(const std::string& color) { return "<path fill=\"#" + color + "\" stroke=\"none\" d=\""; }

// Flat mode writes one path with no fill attribute, and the shape inside the hole starts with an
// absolute M. Per-shape mode gives each outline with its holes one path. Hierarchical mode nests
// the inner shape's group inside the outer's. In the opaque modes the hole becomes its own path,
// painted in the opaque fill colour with an absolute move.
INSTANTIATE_TEST_SUITE_P(
    Modes, SvgTree,
    testing::Values(
        TreeCase{"flat", 0, 0,
                 "<path d=\"" + kOuter + " m5 5 l0 10 10 0 0 -10 -10 0z M7 7 l6\n0 0 6 -6 0 0 -6z " + kBeside +
                     "\"/>\n"},
        TreeCase{"per_shape", 0, 1,
                 tag("00ff00") + kOuter + " m5 5 l0\n10 10 0 0 -10 -10 0z\"/>\n" +  //
                     tag("00ff00") + kInner + "\"/>\n" +                           //
                     tag("00ff00") + kBeside + "\"/>\n"},
        TreeCase{"hierarchical", 0, 2,
                 "<g>\n" + tag("00ff00") + kOuter + " m5 5 l0\n10 10 0 0 -10 -10 0z\"/>\n" +  //
                     "<g>\n" + tag("00ff00") + kInner + "\"/>\n</g>\n" +                    //
                     "</g>\n" +                                                             //
                     "<g>\n" + tag("00ff00") + kBeside + "\"/>\n</g>\n"},
        TreeCase{"opaque_flat", 1, 0,
                 tag("123456") + kOuter + "\"/>\n" + tag("abcdef") + "M5 5 l0 10 10 0 0 -10 -10 0z\"/>\n" +  //
                     tag("123456") + kInner + "\"/>\n" +                                                    //
                     tag("123456") + kBeside + "\"/>\n"},
        TreeCase{"opaque_per_shape", 1, 1,
                 tag("123456") + kOuter + "\"/>\n" + tag("abcdef") + "M5 5 l0 10 10 0 0 -10 -10 0z\"/>\n" +  //
                     tag("123456") + kInner + "\"/>\n" +                                                    //
                     tag("123456") + kBeside + "\"/>\n"},
        TreeCase{"opaque_hierarchical", 1, 2,
                 "<g>\n<g>\n" + tag("123456") + kOuter + "\"/>\n" + tag("abcdef") +
                     "M5 5 l0 10 10 0 0 -10 -10 0z\"/>\n</g>\n" +                       //
                     "<g>\n<g>\n" + tag("123456") + kInner + "\"/>\n</g>\n</g>\n" +  //
                     "</g>\n" +                                                       //
                     "<g>\n<g>\n" + tag("123456") + kBeside + "\"/>\n</g>\n</g>\n"}),
    [](const testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

// gimppath ignores the opaque and grouping settings and writes the flat form. Afterwards it leaves
// both settings at 0, which the last two checks read back before the scope ends.
TEST(GimppathPage, WritesOneFlatElementAndLeavesTheSettingsFlat) {
  SettingsScope scope;
  render_settings.opaque_mode = 1;
  render_settings.grouping_mode = 2;
  NestedShapes shapes;
  EXPECT_EQ(write_page(gimppath_page, PathList{shapes.first(), 0}, test_support::raster_frame_dimensions(2, 2)),
            std::string(kHeaderTo2x2) + "<path d=\"" + kOuter + " m5 5 l0 10 10 0 0 -10 -10 0z M7 7 l6\n0 0 6 -6 0 0 -6z " +
                kBeside + "\"/>\n" + kFooter);
  EXPECT_EQ(render_settings.opaque_mode, 0);
  EXPECT_EQ(render_settings.grouping_mode, 0);
}

// An empty list still yields one path element, with empty d.
TEST(GimppathPage, EmptyListGivesEmptyPathData) {
  SettingsScope scope;
  EXPECT_EQ(write_page(gimppath_page, PathList{}, test_support::raster_frame_dimensions(2, 2)),
            std::string(kHeaderTo2x2) + "<path d=\"\"/>\n" + kFooter);
}

// The opening of every element and group of a body, path data left out.
std::vector<std::string> skeleton_of(const std::string& body) {
  // Keeps each line that starts with "<", cut just after d=" when it has one. Lines that continue
  // path data are dropped, so the result depends only on element and group structure.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    const std::string line = body.substr(start, end - start);
    if (line.rfind("<", 0) == 0) lines.push_back(line.substr(0, line.find("d=\"") == std::string::npos
                                                                     ? std::string::npos
                                                                     : line.find("d=\"") + 3));
    start = end + 1;
  }
  return lines;
}

// skeleton holds the expected element openings in document order.
struct ColorCase {
  const char* name;
  int opaque_mode;
  int grouping_mode;
  std::vector<std::string> skeleton;
};

class SvgColorLayers : public testing::TestWithParam<ColorCase> {};

TEST_P(SvgColorLayers, WritesTheLayerTableSlotsInIndexOrder) {
  const ColorCase& c = GetParam();
  SettingsScope scope;
  render_settings.color_mode = 1;
  render_settings.opaque_mode = c.opaque_mode;
  render_settings.grouping_mode = c.grouping_mode;
  test_support::TestBitmap square(6, 6);
  square.fill_rect(1, 1, 5, 5);
  // The first list is red. Green goes into slot 9 and blue into slot 2, so the expected order red,
  // blue, green shows the first list first and then the slots by rising index, not by storing
  // order.
  const TracedLayer first = test_support::trace(square, 0xff0000);
  layer_table.store(9, test_support::trace(square, 0x00ff00));
  layer_table.store(2, test_support::trace(square, 0x0000ff));
  EXPECT_EQ(skeleton_of(body_of(write_page(svg_page, first.paths(), test_support::raster_frame_dimensions(6, 6)))),
            c.skeleton);
}

// In opaque mode the first list comes out in the default foreground colour 000000 rather than its
// own red.
INSTANTIATE_TEST_SUITE_P(
    Modes, SvgColorLayers,
    testing::Values(ColorCase{"per_shape", 0, 1, {tag("ff0000"), tag("0000ff"), tag("00ff00")}},
                    ColorCase{"flat", 0, 0, {"<path d=\"", "<path d=\"", "<path d=\""}},
                    // Only the first list is painted opaque; layers are always cut out.
                    ColorCase{"opaque", 1, 1, {tag("000000"), tag("0000ff"), tag("00ff00")}}),
    [](const testing::TestParamInfo<ColorCase>& info) { return std::string(info.param.name); });

// With color_mode left at its default, the stored blue layer writes nothing, and a null list gives
// an empty skeleton.
TEST(SvgPage, BlackAndWhiteIgnoresTheLayerTable) {
  SettingsScope scope;
  test_support::TestBitmap square(6, 6);
  square.fill_rect(1, 1, 5, 5);
  layer_table.store(2, test_support::trace(square, 0x0000ff));
  EXPECT_EQ(skeleton_of(body_of(svg_of(nullptr, test_support::raster_frame_dimensions(6, 6)))),
            std::vector<std::string>{});
}

// compact sets both compact_svg and half_pixel_svg for the case.
struct RenderCase {
  const char* name;
  int (*page)(FILE*, const PathList&, const OutputDimensions&);
  int opaque_mode;
  int grouping_mode;
  bool compact = false;
};

class SvgRendered : public testing::TestWithParam<RenderCase> {};

// A third-party renderer must draw the traced drawing back: rings, holes,
// shapes inside holes, strokes and small blocks.
TEST_P(SvgRendered, MatchesTheTracedRaster) {
  const RenderCase& c = GetParam();
  SettingsScope scope;
  render_settings.opaque_mode = c.opaque_mode;
  render_settings.grouping_mode = c.grouping_mode;
  render_settings.compact_svg = c.compact;
  render_settings.half_pixel_svg = c.compact;
  const int width = 400, height = 300;
  // The 400 x 300 line art is traced, and the raw raster is kept as PBM to serve as the reference
  // the rendering must match.
  const test_support::TestBitmap drawing = test_support::make_line_art(width, height);
  const TracedLayer traced = test_support::trace(drawing);
  test_support::TempDir dir;
  drawing.write_pbm(dir / "drawing.pbm");
  test_support::write_file(dir / "drawing.svg",
                           write_page(c.page, traced.paths(), test_support::raster_frame_dimensions(width, height)));
  std::string output;
  // rsvg-convert renders at exactly the raster's size, so pixels compare one to one. A non-zero
  // exit fails the test and shows the tool's output.
  ASSERT_EQ(test_support::run_command("rsvg-convert -w " + std::to_string(width) + " -h " + std::to_string(height) +
                                          " -o '" + (dir / "drawing.png").string() + "' '" +
                                          (dir / "drawing.svg").string() + "'",
                                      &output),
            0)
      << output;
  std::string diagnostics;
  // The overlap of black pixels between the rendered PNG and the PBM must exceed 0.97, which
  // leaves room for anti-aliased edges.
  EXPECT_GT(test_support::black_pixel_iou(dir / "drawing.png", dir / "drawing.pbm", &diagnostics), 0.97)
      << diagnostics;
}

// The cases cover per-shape and hierarchical grouping, opaque mode, the gimppath writer and
// compact half-pixel data.
INSTANTIATE_TEST_SUITE_P(Writers, SvgRendered,
                         testing::Values(RenderCase{"svg", svg_page, 0, 1}, RenderCase{"hierarchical", svg_page, 0, 2},
                                         RenderCase{"opaque", svg_page, 1, 1},
                                         RenderCase{"gimppath", gimppath_page, 0, 1},
                                         RenderCase{"compact", svg_page, 0, 1, true}),
                         [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

}  // namespace
