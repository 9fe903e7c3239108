// Every writer draws open strokes with a round pen beside the filled
// outlines: each writer's output, rendered by a real reader, must match the
// same strokes painted independently (tests/writers/paint_strokes.py), and
// the stroke text of small cases is checked to the byte.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hand_built_paths.h"
#include "support/test_support.h"
#include "trace/render_settings.h"
#include "writers/writer_registry.h"

namespace {

namespace fs = std::filesystem;
using hand_built::MemoryStream;
using hand_built::Path;
using hand_built::SettingsScope;

StrokeSegment line_to(double x, double y) { return {StrokeSegmentKind::kLine, {}, {}, {x, y}}; }
StrokeSegment curve_to(potrace_dpoint_t c1, potrace_dpoint_t c2, potrace_dpoint_t end) {
  return {StrokeSegmentKind::kCurve, c1, c2, end};
}

std::string point_json(const potrace_dpoint_t& p) {
  char text[64];
  std::snprintf(text, sizeof text, "[%.6f, %.6f]", p.x, p.y);
  return text;
}

// The strokes as paint_strokes.py reads them.
std::string drawing_json(int width, int height, const std::vector<Stroke>& strokes, const std::string& rectangles) {
  std::string json = "{\"width\": " + std::to_string(width) + ", \"height\": " + std::to_string(height) +
                     ", \"rectangles\": [" + rectangles + "], \"strokes\": [";
  for (size_t i = 0; i < strokes.size(); ++i) {
    const Stroke& stroke = strokes[i];
    json += std::string(i ? ", " : "") + "{\"start\": " + point_json(stroke.start) + ", \"segments\": [";
    for (size_t k = 0; k < stroke.segments.size(); ++k) {
      const StrokeSegment& s = stroke.segments[k];
      json += k ? ", " : "";
      json += s.kind == StrokeSegmentKind::kLine
                  ? point_json(s.end)
                  : "[" + point_json(s.c1) + ", " + point_json(s.c2) + ", " + point_json(s.end) + "]";
    }
    json += "], \"closed\": " + std::string(stroke.closed ? "true" : "false") +
            ", \"width\": " + std::to_string(stroke.width) + "}";
  }
  return json + "]}";
}

// Every writer's whole document for one page: init, page and term.
std::string write_document(const char* writer, const PathList& paths, const OutputDimensions& dimensions) {
  const WriterEntry* entry = nullptr;
  EXPECT_EQ(lookup_writer(writer, &entry), 0) << writer;
  render_settings.writer = entry;
  MemoryStream out;
  EXPECT_EQ(entry->init ? entry->init(out.get()) : 0, 0);
  EXPECT_EQ(entry->page(out.get(), paths, dimensions), 0);
  EXPECT_EQ(entry->term ? entry->term(out.get()) : 0, 0);
  return out.text();
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// 120 x 90 pixels: a filled rectangle and five strokes. A short thick dash
// (caps), a sharp V (a round join, where a mitred one would reach far
// beyond it), an S curve running on as a line (a closing line would cut
// across it), a closed loop of four curves (a filled loop would cover its
// middle) and a dot of no segments. The widths are whole multiples of
// 1/80 inch at one point per pixel, so that XFig's thickness holds them
// exactly.
struct StrokeDrawing {
  static constexpr int kWidth = 120;
  static constexpr int kHeight = 90;
  static constexpr double kCircle = 0.5523 * 14;  // control distance of a quarter circle of radius 14

  Path rectangle{{hand_built::corner({112, 8}, {112, 18}), hand_built::corner({112, 28}, {98, 28}),
                  hand_built::corner({84, 28}, {84, 18}), hand_built::corner({84, 8}, {98, 8})}};
  std::vector<Stroke> strokes = {
      {{10, 76}, {line_to(28, 76)}, false, 8.1},
      {{42, 82}, {line_to(50, 56), line_to(58, 82)}, false, 6.3},
      {{8, 36}, {curve_to({22, 62}, {38, 10}, {52, 36}), line_to(70, 36)}, false, 4.5},
      {{108, 62},
       {curve_to({108, 62 + kCircle}, {94 + kCircle, 76}, {94, 76}),
        curve_to({94 - kCircle, 76}, {80, 62 + kCircle}, {80, 62}),
        curve_to({80, 62 - kCircle}, {94 - kCircle, 48}, {94, 48}),
        curve_to({94 + kCircle, 48}, {108, 62 - kCircle}, {108, 62})},
       true,
       2.7},
      {{72, 70}, {}, false, 6.3},
  };

  PathList list() { return {rectangle.get(), 0x000000, strokes}; }
  std::string json() const { return drawing_json(kWidth, kHeight, strokes, "[84, 8, 112, 28]"); }
};

// Two small strokes, each drawn on its own in an 8 x 4 pixel frame: in black
// and white an open stroke 2 pixels wide, a line and then a curve; in the
// colour modes a closed triangle 0.5 pixel wide in its layer's blue.
const std::vector<Stroke> kOpenLineAndCurve = {
    {{1, 1}, {line_to(5, 1), curve_to({6, 1}, {7, 2}, {7, 3})}, false, 2}};
const std::vector<Stroke> kClosedTriangle = {{{1, 1}, {line_to(3, 1), line_to(2, 3), line_to(1, 1)}, true, 0.5}};

struct TextCase {
  const char* writer;
  bool colour_loop;  // kClosedTriangle in a colour mode, else kOpenLineAndCurve
  std::string text;  // the strokes' part of the document
};

class StrokeText : public testing::TestWithParam<TextCase> {};

TEST_P(StrokeText, WritesTheStrokesWithTheirPen) {
  const TextCase& c = GetParam();
  SettingsScope scope;
  render_settings.compress_output = 0;
  render_settings.color_mode = c.colour_loop ? 1 : 0;
  const PathList list = c.colour_loop ? PathList{nullptr, 0x0000ff, kClosedTriangle}
                                      : PathList{nullptr, 0x000000, kOpenLineAndCurve};
  const std::string document = write_document(c.writer, list, test_support::raster_frame_dimensions(8, 4));
  EXPECT_NE(document.find(c.text), std::string::npos) << document;
}

INSTANTIATE_TEST_SUITE_P(
    Writers, StrokeText,
    testing::Values(
        TextCase{"svg", false,
                 "<g fill=\"none\" stroke=\"#000000\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n"
                 "<path stroke-width=\"20.000000\" d=\"M10 10 l40 0 c10 0 20 10 20 20\"/>\n"
                 "</g>\n</g>\n</svg>\n"},
        TextCase{"svg", true,
                 "<g fill=\"none\" stroke=\"#0000ff\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n"
                 "<path stroke-width=\"5.000000\" d=\"M10 10 l20 0 -10 20 -10 -20z\"/>\n"
                 "</g>\n"},
        TextCase{"eps", false,
                 "0 setgray\n1 setlinecap 1 setlinejoin\n20.000000 setlinewidth\n"
                 "10 10 moveto\n40 0 rlineto\n10 0 20 10 20 20 rcurveto\nstroke\nrestore\n"},
        TextCase{"eps", true,
                 "0.000 0.000 1.000 setrgbcolor\n1 setlinecap 1 setlinejoin\n5.000000 setlinewidth\n"
                 "10 10 moveto\n20 0 rlineto\n-10 20 rlineto\n-10 -20 rlineto\nclosepath\nstroke\n"},
        TextCase{"pdf", false, "0 G\n1 J 1 j\n20.000000 w\n10 10 m\n50 10 l\n60 10 70 20 70 30 c\nS\nendstream\n"},
        TextCase{"pdf", true, "0.000 0.000 1.000 RG\n1 J 1 j\n5.000000 w\n10 10 m\n30 10 l\n20 30 l\n10 10 l\nh\nS\n"},
        TextCase{"dxf", false,
                 "  0\nPOLYLINE\n  8\n0\n 66\n1\n 70\n0\n 40\n2.000000\n 41\n2.000000\n"
                 "  0\nVERTEX\n  8\n0\n 10\n1.000000\n 20\n1.000000\n 42\n0.000000\n"
                 "  0\nVERTEX\n  8\n0\n 10\n5.000000\n 20\n1.000000\n 42\n0.111162\n"
                 "  0\nVERTEX\n  8\n0\n 10\n5.717689\n 20\n1.161556\n 42\n0.085852\n"
                 "  0\nVERTEX\n  8\n0\n 10\n6.375000\n 20\n1.625000\n 42\n0.085852\n"
                 "  0\nVERTEX\n  8\n0\n 10\n6.838444\n 20\n2.282311\n 42\n0.111162\n"
                 "  0\nVERTEX\n  8\n0\n 10\n7.000000\n 20\n3.000000\n 42\n0.000000\n"
                 "  0\nSEQEND\n  0\nENDSEC\n"},
        TextCase{"dxf", true,
                 "  0\nPOLYLINE\n  8\n0\n 62\n5\n 66\n1\n 70\n1\n 40\n0.500000\n 41\n0.500000\n"
                 "  0\nVERTEX\n  8\n0\n 10\n1.000000\n 20\n1.000000\n 42\n0.000000\n"
                 "  0\nVERTEX\n  8\n0\n 10\n3.000000\n 20\n1.000000\n 42\n0.000000\n"
                 "  0\nVERTEX\n  8\n0\n 10\n2.000000\n 20\n3.000000\n 42\n0.000000\n"
                 "  0\nSEQEND\n  0\nENDSEC\n"},
        TextCase{"geojson", false,
                 "\"features\": [\n"
                 "{ \"type\": \"Feature\",\n"
                 "  \"properties\": { \"stroke-width\": 2.0 },\n"
                 "  \"geometry\": {\n"
                 "    \"type\": \"LineString\",\n"
                 "    \"coordinates\": [[1.0, 1.0], [5.0, 1.0], [5.4, 1.0], [5.7, 1.2], [6.1, 1.4], [6.4, 1.6], "
                 "[6.6, 1.9], [6.8, 2.3], [7.0, 2.6], [7.0, 3.0]]\n"
                 "  }\n"
                 "}\n]\n"},
        TextCase{"geojson", true,
                 "  \"properties\": { \"stroke\": \"#0000ff\", \"stroke-width\": 0.5 },\n"
                 "  \"geometry\": {\n"
                 "    \"type\": \"LineString\",\n"
                 "    \"coordinates\": [[1.0, 1.0], [3.0, 1.0], [2.0, 3.0], [1.0, 1.0]]\n"},
        // One point is 1200 / 72 FIG units, the paper's top at 792 points.
        TextCase{"xfig", false,
                 "2 1 0 3 32 7 0 -1 -1 0.000 1 1 -1 0 0 6\n17 13183\n83 13183\n96 13180\n106 13173\n114 13162\n"
                 "117 13150\n-6\n"},
        TextCase{"xfig", true,
                 "0 32 #0000ff\n0 33 #ffffff\n6 -75 13098 208 13235\n"
                 "2 3 0 1 32 7 0 -1 -1 0.000 1 1 -1 0 0 4\n17 13183\n50 13183\n33 13150\n17 13183\n-6\n"}),
    [](const testing::TestParamInfo<TextCase>& info) {
      return std::string(info.param.writer) + (info.param.colour_loop ? "_colour_loop" : "_open");
    });

struct PgmCase {
  const char* name;
  int color_mode;
  bool mirrored;
  int ink;  // the grey the stroke is painted in
};

class PgmStrokes : public testing::TestWithParam<PgmCase> {};

// A line 2 pixels wide across an 8 x 4 greymap covers the two middle rows
// from column 1 to 6 and leaves the corners white, whether the outlines run
// the other way round (a mirrored drawing) or the strokes take their layer's
// grey (the colour modes).
TEST_P(PgmStrokes, PaintsTheStrokeInItsGrey) {
  const PgmCase& c = GetParam();
  SettingsScope scope;
  render_settings.pgm_gamma = 1;
  render_settings.color_mode = c.color_mode;
  const std::vector<Stroke> line = {{{1, 2}, {line_to(7, 2)}, false, 2}};
  OutputDimensions dimensions = test_support::raster_frame_dimensions(8, 4);
  if (c.mirrored) {
    dimensions.width = -8;
    dimensions.placement.x_dir[0] = -1;
    dimensions.placement.origin[0] = 8;
  }
  const std::string image = write_document("pgm", PathList{nullptr, 0x0000ff, line}, dimensions);
  const std::string header = "P5\n# created \n8 4 255\n";
  ASSERT_EQ(image.substr(0, header.size()), header);
  const std::string cells = image.substr(header.size());
  ASSERT_EQ(cells.size(), 32u);
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 8; ++column) {
      const int cell = static_cast<unsigned char>(cells[static_cast<size_t>(row * 8 + column)]);
      if ((row == 1 || row == 2) && column >= 1 && column <= 6) {
        EXPECT_EQ(cell, c.ink) << "row " << row << " column " << column;
      } else if ((row == 0 || row == 3) && (column == 0 || column == 7)) {
        EXPECT_EQ(cell, 255) << "row " << row << " column " << column;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, PgmStrokes,
                         testing::Values(PgmCase{"black_and_white", 0, false, 0}, PgmCase{"mirrored", 0, true, 0},
                                         // The integer luminance of pure blue.
                                         PgmCase{"colour", 1, false, 29}),
                         [](const testing::TestParamInfo<PgmCase>& info) { return std::string(info.param.name); });

// Writes `document` into `dir` and has a reader render it as a 120 x 90
// image, one pixel per pixel of the drawing, whose top lies `top` points
// below the top of the page; returns the image, or an empty path. The
// reader's messages, which must be none, go to `messages`.
using Renderer = fs::path (*)(const fs::path& dir, const std::string& document, int top, std::string* messages);

fs::path run_renderer(const std::string& command, const fs::path& image, std::string* messages) {
  return test_support::run_command(command, messages) == 0 ? image : fs::path();
}

fs::path render_svg(const fs::path& dir, const std::string& document, int, std::string* messages) {
  test_support::write_file(dir / "drawing.svg", document);
  return run_renderer("rsvg-convert -w 120 -h 90 -o " + quoted(dir / "drawing.png") + " " + quoted(dir / "drawing.svg"),
                      dir / "drawing.png", messages);
}

// Ghostscript shows the lower left 120 x 90 points of the page, where the
// EPS crop and the PostScript page without margins put the drawing. Its
// fill adjustment widens painted edges by a fraction of a pixel and its
// stroke adjustment rounds line widths to whole pixels; both are turned
// off, so that lines are as wide as the file says.
fs::path render_postscript(const fs::path& dir, const std::string& document, int, std::string* messages) {
  test_support::write_file(dir / "drawing.ps", document);
  return run_renderer("gs -q -dSAFER -dBATCH -dNOPAUSE -dGraphicsAlphaBits=4 -sDEVICE=pgmraw -r72 -g120x90 "
                      "-dEPSCrop -sOutputFile=" +
                          quoted(dir / "drawing.pgm") + " -c '0 0 .setfilladjust2 false setstrokeadjust' -f " +
                          quoted(dir / "drawing.ps"),
                      dir / "drawing.pgm", messages);
}

// qpdf checks the document's structure first; Poppler renders the box.
fs::path render_pdf(const fs::path& dir, const std::string& document, int top, std::string* messages) {
  test_support::write_file(dir / "drawing.pdf", document);
  return run_renderer("qpdf --check " + quoted(dir / "drawing.pdf") +
                          " >/dev/null && pdftoppm -gray -r 72 -singlefile -x 0 -y " + std::to_string(top) +
                          " -W 120 -H 90 " + quoted(dir / "drawing.pdf") + " " + quoted(dir / "drawing"),
                      dir / "drawing.pgm", messages);
}

// The reader scripts of tests/writers paint what they read, strokes with
// their width and a round pen, at one unit per pixel.
fs::path render_with_script(const fs::path& dir, const std::string& document, std::string* messages,
                            const char* script, const char* file_name) {
  test_support::write_file(dir / file_name, document);
  return run_renderer(test_support::python() + " " + LINOVRA_TESTS_DIR + "/writers/" + script + " " +
                          quoted(dir / file_name) + " --raster 120 90 " + quoted(dir / "drawing.png") + " >/dev/null",
                      dir / "drawing.png", messages);
}

fs::path render_dxf(const fs::path& dir, const std::string& document, int, std::string* messages) {
  return render_with_script(dir, document, messages, "read_dxf.py", "drawing.dxf");
}

fs::path render_geojson(const fs::path& dir, const std::string& document, int, std::string* messages) {
  return render_with_script(dir, document, messages, "read_geojson.py", "drawing.json");
}

// fig2dev and Ghostscript; the drawing lies one inch from the paper's left.
fs::path render_xfig(const fs::path& dir, const std::string& document, int top, std::string* messages) {
  test_support::write_file(dir / "drawing.fig", document);
  return run_renderer(test_support::python() + " " + LINOVRA_TESTS_DIR + "/writers/render_fig.py " +
                          quoted(dir / "drawing.fig") + " " + quoted(dir / "drawing.png") + " 72 " +
                          std::to_string(top) + " 120 90 --exact-edges",
                      dir / "drawing.png", messages);
}

// netpbm reads the greymap and writes it again as PNG.
fs::path render_pgm(const fs::path& dir, const std::string& document, int, std::string* messages) {
  test_support::write_file(dir / "drawing.pgm", document);
  return run_renderer("pnmtopng " + quoted(dir / "drawing.pgm") + " > " + quoted(dir / "drawing.png"),
                      dir / "drawing.png", messages);
}

struct RenderCase {
  const char* writer;
  Renderer render;
  int top = 0;                // points from the page's top to the drawing's
  bool inch_margins = false;  // the drawing one inch from the paper's lower left corner
};

class StrokeRendering : public testing::TestWithParam<RenderCase> {};

// The readers' renderings overlap the round-pen reference by 0.98 to 0.995
// (the rest is anti-aliased edges, and GeoJSON's eight points per curve).
// Measured on this drawing against the reference: one stroke 0.9 pixel too
// wide overlaps 0.95, every stroke 0.87; butt caps 0.92, closing the open
// strokes 0.90, a filled loop 0.77; and those faults, like mitred joins,
// leave blots of differing pixels, which edge noise never does.
TEST_P(StrokeRendering, ReaderDrawsTheStrokesOfTheRoundPen) {
  const RenderCase& c = GetParam();
  SettingsScope scope;
  // Linear grey levels, so that a half-covered PGM cell thresholds as the
  // reference's pixel centres do.
  render_settings.pgm_gamma = 1;
  StrokeDrawing drawing;
  OutputDimensions dimensions = test_support::raster_frame_dimensions(StrokeDrawing::kWidth, StrokeDrawing::kHeight);
  if (c.inch_margins) {
    dimensions.margin_left = dimensions.margin_bottom = 72;
    dimensions.margin_right = dimensions.margin_top = kNotGiven;
  }
  test_support::TempDir dir;
  test_support::write_file(dir / "strokes.json", drawing.json());
  std::string messages;
  const fs::path image =
      c.render(dir.path(), write_document(c.writer, drawing.list(), dimensions), c.top, &messages);
  ASSERT_FALSE(image.empty()) << messages;
  EXPECT_EQ(messages, "");
  std::string comparison;
  ASSERT_EQ(test_support::run_command(test_support::python() + " " + LINOVRA_TESTS_DIR +
                                          "/writers/paint_strokes.py " + quoted(dir / "strokes.json") + " " +
                                          quoted(image),
                                      &comparison),
            0)
      << comparison;
  double overlap = 0;
  int blots = -1;
  ASSERT_EQ(std::sscanf(comparison.c_str(), "overlap %lf blots %d", &overlap, &blots), 2) << comparison;
  EXPECT_GT(overlap, 0.96) << comparison;
  EXPECT_EQ(blots, 0) << comparison;
}

INSTANTIATE_TEST_SUITE_P(Writers, StrokeRendering,
                         testing::Values(RenderCase{"svg", render_svg}, RenderCase{"gimppath", render_svg},
                                         RenderCase{"eps", render_postscript}, RenderCase{"ps", render_postscript},
                                         RenderCase{"pdf", render_pdf}, RenderCase{"pdfpage", render_pdf, 792 - 90},
                                         RenderCase{"dxf", render_dxf}, RenderCase{"geojson", render_geojson},
                                         RenderCase{"xfig", render_xfig, 792 - 72 - 90, true},
                                         RenderCase{"pgm", render_pgm}),
                         [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.writer); });

}  // namespace
