// Small drawings made with a round pen, each with the strokes it must give:
// how many, open or closed, how many pieces, where they end, how far they
// keep from the pen's path, and how wide they are.
#include "centerline/centerline_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "trace/bitmap.h"

namespace {

struct Point {
  double x, y;
};
using Polyline = std::vector<Point>;

double to_segment(Point a, Point b, Point p) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

double to_polylines(const std::vector<Polyline>& lines, Point p) {
  double best = 1e9;
  for (const Polyline& line : lines) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) best = std::min(best, to_segment(line[i], line[i + 1], p));
    if (line.size() == 1) best = std::min(best, std::hypot(line[0].x - p.x, line[0].y - p.y));
  }
  return best;
}

// A pixel is ink when its centre lies within half the pen's width of a pen
// path.
BitmapPtr draw(int width, int height, const std::vector<Polyline>& paths, double pen) {
  BitmapPtr bitmap = new_bitmap(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (to_polylines(paths, {x + 0.5, y + 0.5}) < pen / 2) set_bitmap_pixel(*bitmap, x, y);
    }
  }
  return bitmap;
}

Polyline circle(Point c, double r) {
  Polyline line;
  for (int k = 0; k <= 360; k += 2) {
    const double a = k * 3.14159265358979323846 / 180;
    line.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return line;
}

// The stroke as points, its curves in small steps.
Polyline samples(const Stroke& stroke) {
  Polyline points{{stroke.start.x, stroke.start.y}};
  potrace_dpoint_t p = stroke.start;
  for (const StrokeSegment& s : stroke.segments) {
    for (int k = 1; k <= 32; ++k) {
      const double t = k / 32.0, u = 1 - t;
      if (s.kind == StrokeSegmentKind::kLine) {
        points.push_back({p.x + t * (s.end.x - p.x), p.y + t * (s.end.y - p.y)});
      } else {
        points.push_back({u * u * u * p.x + 3 * u * u * t * s.c1.x + 3 * u * t * t * s.c2.x + t * t * t * s.end.x,
                          u * u * u * p.y + 3 * u * u * t * s.c1.y + 3 * u * t * t * s.c2.y + t * t * t * s.end.y});
      }
    }
    p = s.end;
  }
  return points;
}

struct Expected {
  bool closed;
  int max_segments;
  std::vector<Point> ends;  // start and end, either way round; none for a loop
};

struct Drawing {
  std::string name;
  int width, height;
  std::vector<Polyline> pen_paths;
  double pen;
  std::vector<Expected> strokes;  // in any order
  int region_outlines;
};

void PrintTo(const Drawing& drawing, std::ostream* out) { *out << drawing.name; }

const double kReach = 0.75;  // how near a stroke and its ends keep to the pen's path

class SmallDrawings : public ::testing::TestWithParam<Drawing> {};

TEST_P(SmallDrawings, GiveTheirStrokes) {
  const Drawing& d = GetParam();
  BitmapPtr bitmap = draw(d.width, d.height, d.pen_paths, d.pen);
  PotraceParamPtr params(potrace_param_default());
  TracedLayer layer;
  ASSERT_TRUE(trace_centerline(*bitmap, CenterlineSettings{}, *params, &layer));
  EXPECT_EQ(layer.count_paths(), d.region_outlines);
  ASSERT_EQ(layer.strokes.size(), d.strokes.size());
  std::vector<bool> matched(d.strokes.size(), false);
  for (const Stroke& stroke : layer.strokes) {
    const Polyline points = samples(stroke);
    for (const Point& p : points) EXPECT_LT(to_polylines(d.pen_paths, p), kReach) << p.x << ", " << p.y;
    EXPECT_NEAR(stroke.width, d.pen, 1.0);
    // The expected stroke it is: the first unmatched one whose ends fit.
    const Point start{stroke.start.x, stroke.start.y};
    const Point end = points.back();
    bool found = false;
    for (std::size_t k = 0; k < d.strokes.size() && !found; ++k) {
      const Expected& e = d.strokes[k];
      if (matched[k] || e.closed != stroke.closed) continue;
      if (!e.closed) {
        const auto near = [](Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y) < kReach; };
        const bool fits = (near(start, e.ends[0]) && near(end, e.ends[1])) || (near(start, e.ends[1]) && near(end, e.ends[0]));
        if (!fits) continue;
      }
      EXPECT_LE(static_cast<int>(stroke.segments.size()), e.max_segments);
      matched[k] = found = true;
    }
    EXPECT_TRUE(found) << "a stroke from " << start.x << ", " << start.y << " to " << end.x << ", " << end.y;
  }
}

// The pen's paths run through pixel corners and centres alike, so that the
// strokes must find the middle of the ink between pixels too.
const Drawing kDrawings[] = {
    {"line", 60, 20, {{{8, 10.5}, {52, 10.5}}}, 3, {{false, 1, {{8, 10.5}, {52, 10.5}}}}, 0},
    // Ink cut off by the raster's edges: the ends lie half a pen inside
    // them, where a round cap reaches the edge.
    {"line_to_the_edges", 60, 20, {{{-5, 10.5}, {65, 10.5}}}, 3, {{false, 1, {{1.5, 10.5}, {58.5, 10.5}}}}, 0},
    {"slanted_line", 60, 50, {{{8, 8}, {50, 40}}}, 4, {{false, 1, {{8, 8}, {50, 40}}}}, 0},
    {"cross", 60, 60, {{{6, 30}, {54, 30}}, {{30, 6}, {30, 54}}}, 4,
     {{false, 1, {{6, 30}, {54, 30}}}, {false, 1, {{30, 6}, {30, 54}}}}, 0},
    {"tee", 60, 50, {{{6, 40}, {54, 40}}, {{30.5, 40}, {30.5, 6}}}, 3,
     {{false, 1, {{6, 40}, {54, 40}}}, {false, 1, {{30.5, 40}, {30.5, 6}}}}, 0},
    {"circle", 60, 60, {circle({30, 30}, 20)}, 3, {{true, 8, {}}}, 0},
    {"l_corner", 50, 50, {{{10, 42}, {10, 10}, {42, 10}}}, 4, {{false, 2, {{10, 42}, {42, 10}}}}, 0},
    {"dot", 20, 20, {{{10, 10}}}, 6, {{false, 1, {{10, 10}, {10, 10}}}}, 0},
    // Two lines that cross a bar 5 px apart and each other just above it.
    {"close_crossings", 60, 60, {{{6, 28.5}, {54, 28.5}}, {{19.98, 7.83}, {35.02, 49.17}}, {{40.02, 7.83}, {24.98, 49.17}}}, 4,
     {{false, 1, {{6, 28.5}, {54, 28.5}}}, {false, 1, {{19.98, 7.83}, {35.02, 49.17}}}, {false, 1, {{40.02, 7.83}, {24.98, 49.17}}}}, 0},
    // A point of 16 degrees: its sides share ink for 18 px before the tip.
    {"narrow_point", 80, 50, {{{6.5, 33.35}, {66, 25}, {6.5, 16.65}}}, 5, {{false, 2, {{6.5, 33.35}, {6.5, 16.65}}}}, 0},
    // The same point with its tip on a line that crosses it.
    {"point_on_line", 80, 50, {{{6.5, 33.35}, {66, 25}, {6.5, 16.65}}, {{66, 4}, {66, 46}}}, 5,
     {{false, 2, {{6.5, 33.35}, {6.5, 16.65}}}, {false, 1, {{66, 4}, {66, 46}}}}, 0},
    // Two circles that cross at 35 degrees: read beyond the crossings, where
    // both have turned, one branch of each looks straighter across to the other.
    {"shallow_circles", 120, 90, {circle({48, 45}, 40), circle({72, 45}, 40)}, 3, {{true, 8, {}}, {true, 8, {}}}, 0},
    // Pieces traced apart: a dot inside a ring (their boxes overlap) and a
    // line off the raster's edge beside them.
    {"apart_and_inside", 80, 50, {circle({22, 25}, 14), {{22, 25}}, {{50, 25}, {90, 25}}}, 5,
     {{true, 8, {}}, {false, 1, {{22, 25}, {22, 25}}}, {false, 1, {{50, 25}, {77.5, 25}}}}, 0},
    // Three wide lines through one point: the ink where they meet is wider
    // than any line, and the lines run through it all the same.
    {"asterisk", 80, 80, {{{69.85, 43}, {10.15, 37}}, {{52.33, 67.35}, {27.67, 12.65}}, {{22.48, 64.35}, {57.52, 15.65}}}, 7,
     {{false, 1, {{69.85, 43}, {10.15, 37}}}, {false, 1, {{52.33, 67.35}, {27.67, 12.65}}}, {false, 1, {{22.48, 64.35}, {57.52, 15.65}}}},
     0},
    // A solid dot where three lines meet stays filled; the lines end on it.
    {"dot_where_lines_meet", 80, 80,
     {circle({40, 40}, 1.5), circle({40, 40}, 4.5), circle({40, 40}, 7.5), circle({40, 40}, 9), {{40, 40}, {40, 76}},
      {{40, 40}, {8.82, 22}}, {{40, 40}, {71.18, 22}}},
     3, {{false, 1, {{40, 51.5}, {40, 76}}}, {false, 1, {{31.34, 35}, {8.82, 22}}}, {false, 1, {{48.66, 35}, {71.18, 22}}}}, 1},
    // An arrow's open head: the barbs leave the shaft's tip at 20 degrees,
    // and all three share ink for a few pixels before it.
    {"arrow_head", 84, 80, {{{10, 40}, {70, 40}}, {{70, 40}, {49.33, 47.52}}, {{70, 40}, {49.33, 32.48}}}, 3,
     {{false, 1, {{10, 40}, {70, 40}}}, {false, 1, {{70, 40}, {49.33, 47.52}}}, {false, 1, {{70, 40}, {49.33, 32.48}}}}, 0},
    // A line that turns by 52 degrees where another crosses it.
    {"corner_on_crossing", 80, 80, {{{10, 2}, {40, 40}, {76, 40}}, {{22, 76}, {58, 4}}}, 4,
     {{false, 2, {{10, 2}, {76, 40}}}, {false, 1, {{22, 76}, {58, 4}}}}, 0},
    {"filled_square", 60, 60, {{{15, 15}, {45, 15}, {45, 45}, {15, 45}, {15, 15}}, {{15, 30}, {45, 30}}, {{30, 15}, {30, 45}}},
     24, {}, 1},
};

INSTANTIATE_TEST_SUITE_P(CenterlineTrace, SmallDrawings, ::testing::ValuesIn(kDrawings),
                         [](const ::testing::TestParamInfo<Drawing>& info) { return info.param.name; });

}  // namespace
