#include "writers/xfig_writer.h"

#include <algorithm>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hand_built_paths.h"
#include "support/test_support.h"
#include "trace/output_geometry.h"
#include "trace/render_settings.h"
#include "writers/writer_registry.h"

namespace {

using hand_built::corner;
using hand_built::curve;
using hand_built::MemoryStream;
using hand_built::Path;
using hand_built::rectangle;
using hand_built::SettingsScope;

// An axis-parallel rectangle of four corner segments: a closed spline needs
// at least three points. Counter-clockwise, or clockwise for a hole.
std::vector<hand_built::Segment> rectangle4(double x0, double y0, double x1, double y1, bool hole = false) {
  const double xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
  if (hole) {
    return {corner({x0, y0}, {x0, ym}), corner({x0, y1}, {xm, y1}), corner({x1, y1}, {x1, ym}),
            corner({x1, y0}, {xm, y0})};
  }
  return {corner({x1, y0}, {x1, ym}), corner({x1, y1}, {xm, y1}), corner({x0, y1}, {x0, ym}),
          corner({x0, y0}, {xm, y0})};
}

std::string xfig_of(const potrace_path_t* first, const OutputDimensions& dimensions) {
  MemoryStream out;
  EXPECT_EQ(xfig_page(out.get(), PathList{first, 0x00ff00}, dimensions), 0);
  return out.text();
}

// A 2 x 2 point drawing one inch from the left and the bottom of the paper.
OutputDimensions inch_from_corner() {
  OutputDimensions dimensions = test_support::raster_frame_dimensions(2, 2);
  dimensions.margin_left = 72;
  dimensions.margin_bottom = 72;
  dimensions.margin_right = dimensions.margin_top = 1e30;
  return dimensions;
}

std::string header(const char* paper, const char* colors) {
  return std::string("#FIG 3.2\n#created\nPortrait\nCenter\nInches\n") + paper +
         "\n100.0\nSingle\n-2\n1200 2\n" + colors;
}

// Renders the file with fig2dev and Ghostscript; the box is given in points
// from the upper left corner of the paper. Returns the tools' complaints.
std::string render(const std::string& fig, const std::filesystem::path& png, int left, int top, int width,
                   int height) {
  test_support::TempDir dir;
  test_support::write_file(dir / "drawing.fig", fig);
  std::string output;
  const int status = test_support::run_command(
      test_support::python() + " " + LINOVRA_TESTS_DIR + "/writers/render_fig.py '" + (dir / "drawing.fig").string() +
          "' '" + png.string() + "' " + std::to_string(left) + " " + std::to_string(top) + " " +
          std::to_string(width) + " " + std::to_string(height),
      &output);
  return status == 0 ? "" : "fig2dev or gs failed: " + output;
}

std::string fig2dev_complaints(const std::string& fig) {
  test_support::TempDir dir;
  return render(fig, dir / "page.png", 0, 0, 1, 1);
}

// The first line of every spline object: "3 1 0 0 0 fill depth ... points".
struct ObjectLine {
  int fill;
  int depth;
  int points;
  bool operator==(const ObjectLine&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ObjectLine& o) {
  return out << "{fill " << o.fill << ", depth " << o.depth << ", points " << o.points << "}";
}

std::vector<ObjectLine> objects_of(const std::string& fig) {
  std::vector<ObjectLine> objects;
  std::istringstream in(fig);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("3 1 0 0 0 ", 0) != 0) continue;
    ObjectLine o;
    EXPECT_EQ(std::sscanf(line.c_str(), "3 1 0 0 0 %d %d 0 20 0.000 0 0 0 %d", &o.fill, &o.depth, &o.points), 3)
        << line;
    objects.push_back(o);
  }
  return objects;
}

TEST(XfigPage, WritesASquareOfCornersAsOneSplineOfSharpPoints) {
  SettingsScope scope;
  Path square({corner({2, 0}, {2, 1}), corner({2, 2}, {1, 2}), corner({0, 2}, {0, 1}), corner({0, 0}, {1, 0})});
  const std::string fig = xfig_of(square.get(), inch_from_corner());
  // The frame runs from (1200, 12000) to (1233, 11966): 2 points are 33.3
  // units, the upper edge truncated after the subtraction.
  EXPECT_EQ(fig, header("Letter", "0 32 #000000\n0 33 #ffffff\n") +
                     "6 1125 11931 1308 12035\n"
                     "3 1 0 0 0 32 50 0 20 0.000 0 0 0 4\n"
                     "1233 12000\n1233 11967\n1200 11967\n1200 12000\n"
                     "0\n0\n0\n0\n"
                     "-6\n");
  EXPECT_EQ(fig2dev_complaints(fig), "");
}

TEST(XfigPage, EmptyListGivesTheFrameAndTheUserColours) {
  SettingsScope scope;
  render_settings.foreground_color = 0x123456;
  render_settings.opaque_fill_color = 0xabcdef;
  const std::string fig = xfig_of(nullptr, inch_from_corner());
  EXPECT_EQ(fig, header("Letter", "0 32 #123456\n0 33 #abcdef\n") + "6 1125 11931 1308 12035\n-6\n");
  // fig2dev reads the file through and only declines to draw an empty figure.
  EXPECT_NE(fig2dev_complaints(fig).find("No objects in Fig file"), std::string::npos);
}

// Curves give their two control points with shape factor 1, corners their
// vertex with factor 0; end points are left out. A quarter turn with an
// offset origin checks the placement and the downward y axis.
TEST(XfigPage, WritesControlPointsAndVerticesWithTheirShapeFactors) {
  SettingsScope scope;
  OutputDimensions dimensions = inch_from_corner();
  PlacementTransform& t = dimensions.placement;
  t.origin[0] = 2;
  t.origin[1] = 3;
  t.x_dir[0] = 0;
  t.x_dir[1] = 1;
  t.y_dir[0] = -1;
  t.y_dir[1] = 0;
  Path path({curve({0, 1}, {1, 2}, {2, 2}), corner({2, 0}, {0, 0})});
  const std::string fig = xfig_of(path.get(), dimensions);
  const std::string object =
      "3 1 0 0 0 32 50 0 20 0.000 0 0 0 3\n"
      "1217 11950\n1200 11933\n1233 11917\n"
      "1 1\n0\n";
  EXPECT_NE(fig.find("\n" + object + "-6\n"), std::string::npos) << fig;
  EXPECT_EQ(fig2dev_complaints(fig), "");
}

struct PaperCase {
  int width, height;
  const char* name;
};

TEST(XfigPage, NamesTheSmallestPaperThatHoldsThePage) {
  const PaperCase cases[] = {
      {612, 792, "Letter"},   // ties with "A" on 1404; the first wins
      {595, 842, "A4"},       {596, 843, "A4"},  // one point of tolerance
      {597, 843, "Legal"},    {3000, 5000, "Letter"},  // nothing holds it
      {100, 100, "A9"},       {792, 1224, "Tabloid"},  // ties with "B"
      {1224, 1584, "C"},      {2448, 3168, "E"},      {2400, 3400, "B0"}, {130, 183, "B9"}, {160, 220, "B8"},
  };
  for (const PaperCase& c : cases) {
    SettingsScope scope;
    render_settings.paper_width = c.width;
    render_settings.paper_height = c.height;
    const std::string fig = xfig_of(nullptr, inch_from_corner());
    std::istringstream in(fig);
    std::string line;
    for (int i = 0; i < 6; ++i) std::getline(in, line);
    EXPECT_EQ(line, c.name) << c.width << " x " << c.height;
  }
}

// A square with a hole that holds an island, and a second square beside it.
TEST(XfigPage, PaintsHolesAndIslandsNearerToTheViewer) {
  SettingsScope scope;
  Path outer(rectangle4(0, 0, 4, 4));
  Path hole(rectangle4(1, 1, 3, 3, true));
  Path island(rectangle4(1.5, 1.5, 2.5, 2.5));
  Path beside(rectangle4(5, 0, 6, 1));
  outer.get()->next = hole.get();
  hole.get()->next = island.get();
  island.get()->next = beside.get();
  outer.get()->childlist = hole.get();
  hole.get()->childlist = island.get();
  outer.get()->sibling = beside.get();
  hole.get()->sign = '-';
  const std::string fig = xfig_of(outer.get(), test_support::raster_frame_dimensions(6, 4));
  EXPECT_EQ(objects_of(fig), (std::vector<ObjectLine>{{32, 50, 4}, {33, 49, 4}, {32, 48, 4}, {32, 50, 4}}));
  EXPECT_EQ(fig2dev_complaints(fig), "");
}

struct ChainCase {
  int paths;           // each the only child of the one before
  int starting_depth;  // of the outermost path
};

// Deep nesting moves the outermost outline deeper so that every level keeps
// a depth of its own, up to the deepest depth of the format; beyond that the
// innermost levels share depth 0 and are told apart by their order.
TEST(XfigPage, StartsDeeperForDeeplyNestedShapes) {
  const ChainCase cases[] = {{1, 50}, {39, 50}, {40, 51}, {100, 111}, {988, 999}, {989, 999}, {1200, 999}, {1300, 999}};
  for (const ChainCase& c : cases) {
    SettingsScope scope;
    std::deque<Path> chain;
    for (int k = 0; k < c.paths; ++k) {
      chain.emplace_back(rectangle4(k * 0.01, k * 0.01, 20 - k * 0.01, 20 - k * 0.01, k % 2 == 1));
      if (k % 2 == 1) chain.back().get()->sign = '-';
      if (k > 0) {
        chain[k - 1].get()->next = chain.back().get();
        chain[k - 1].get()->childlist = chain.back().get();
      }
    }
    const std::string fig = xfig_of(chain.front().get(), test_support::raster_frame_dimensions(20, 20));
    std::vector<ObjectLine> expected;
    for (int k = 0; k < c.paths; ++k) expected.push_back({k % 2 ? 33 : 32, std::max(c.starting_depth - k, 0), 4});
    EXPECT_EQ(objects_of(fig), expected) << c.paths << " nested paths";
    if (c.paths == 1300) {
      EXPECT_EQ(fig2dev_complaints(fig), "");
    }
  }
}

// fig2dev must draw the traced raster back, holes painted white over their
// shapes. An approximated spline through the Bezier control points bulges
// up to about two pixels beyond the curves it stands for, so the overlap on
// this drawing of discs and rings is lower than an exact renderer's (0.963
// measured; straight edges match exactly).
TEST(XfigPage, ReaderDrawsTheTracedRasterBack) {
  SettingsScope scope;
  const int width = 400, height = 300;
  const test_support::TestBitmap drawing = test_support::make_line_art(width, height);
  const TracedLayer traced = test_support::trace(drawing);
  const WriterEntry* entry = nullptr;
  ASSERT_EQ(lookup_writer("xfig", &entry), 0);
  render_settings.writer = entry;
  // One point per pixel, centred on the default paper.
  render_settings.target_width = {static_cast<double>(width), 1};
  OutputDimensions dimensions;
  dimensions.pixel_width = width;
  dimensions.pixel_height = height;
  compute_output_dimensions(dimensions, traced.paths());
  ASSERT_EQ(dimensions.margin_left, 106);
  ASSERT_EQ(dimensions.margin_bottom, 246);

  test_support::TempDir dir;
  drawing.write_pbm(dir / "drawing.pbm");
  const int top = render_settings.paper_height - 246 - height;
  ASSERT_EQ(render(xfig_of(traced.paths().first, dimensions), dir / "drawing.png", 106, top, width, height), "");
  std::string diagnostics;
  EXPECT_GT(test_support::black_pixel_iou(dir / "drawing.png", dir / "drawing.pbm", &diagnostics), 0.94)
      << diagnostics;
}

}  // namespace
