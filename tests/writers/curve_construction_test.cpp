/*
 * Tests derive_curve_construction, which recovers corners, split fractions and bend factors from a
 * curve's control points, against control_points, which builds the control points from them. Known
 * constructions round-trip. A split within rounding of one half becomes exactly 0.5. Curves that
 * the construction cannot reproduce give no result. Outlines and holes of a traced drawing rebuild
 * to within 1e-6 of their control points.
 */
#include "writers/curve_construction.h"

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "writers/constructed_curve.h"

namespace {

constexpr int kCorner = POTRACE_CORNER;
constexpr int kCurve = POTRACE_CURVETO;

struct KnownCurve {
  const char* name;
  CurveConstruction data;
  std::vector<int> tags;
};

// A blob with straight corners and curved runs, splits at and off the
// middle of their edges, and bend factors across the traced range.
const KnownCurve kKnownCurves[] = {
    {"all halfway", {{{0, 0}, {40, 0}, {40, 30}, {0, 30}}, {0, 0.8, 0, 0.6}, {0.5, 0.5, 0.5, 0.5}},
     {kCorner, kCurve, kCorner, kCurve}},
    {"uneven splits",
     {{{10, 0}, {50, 5}, {60, 40}, {20, 55}, {0, 25}}, {0.55, 1.0, 0.3, 0.9, 0.7}, {0.3, 0.5, 0.75, 0.1, 0.62}},
     {kCurve, kCurve, kCurve, kCorner, kCurve}},
    {"only corners", {{{3, 4}, {9, 4}, {9, 8}}, {0, 0, 0}, {0.2, 0.9, 0.5}}, {kCorner, kCorner, kCorner}},
};

TEST(CurveConstruction, IsRecoveredFromTheControlPoints) {
  for (const KnownCurve& known : kKnownCurves) {
    SCOPED_TRACE(known.name);
    hand_built::Path path(segments_of(known.data, known.tags));
    // The path is built from the control points alone; only the tags and points reach the
    // derivation.
    const std::optional<CurveConstruction> derived = derive_curve_construction(path.get()->curve);
    ASSERT_TRUE(derived);
    for (size_t i = 0; i < known.tags.size(); ++i) {
      EXPECT_NEAR(derived->corner[i].x, known.data.corner[i].x, 1e-9);
      EXPECT_NEAR(derived->corner[i].y, known.data.corner[i].y, 1e-9);
      EXPECT_NEAR(derived->split[i], known.data.split[i], 1e-12);
      // Corner segments carry no bend to recover, so their bend entry is not compared.
      if (known.tags[i] == kCurve) {
        EXPECT_NEAR(derived->bend[i], known.data.bend[i], 1e-9);
      }
    }
  }
}

TEST(CurveConstruction, SplitsNextToTheMiddleBecomeExactlyHalf) {
  std::vector<hand_built::Segment> segments = segments_of(kKnownCurves[0].data, kKnownCurves[0].tags);
  segments[0].c[2].x += 1e-9;  // rounding noise on the end point of segment 0
  hand_built::Path path(segments);
  const std::optional<CurveConstruction> derived = derive_curve_construction(path.get()->curve);
  ASSERT_TRUE(derived);
  // Exact equality: the 1e-9 noise must not survive as 0.5000000000x.
  EXPECT_EQ(derived->split[0], 0.5);
}

TEST(CurveConstruction, CurvesItCannotReproduceAreRefused) {
  struct Damage {
    const char* name;
    int segment;
    int point;
    potrace_dpoint_t shift;
  };
  const Damage damages[] = {
      // Segment 1 of "all halfway" runs from (20,0) towards the corner
      // (40,0) and on to (40,15); its control points are (36,0) and (40,3).
      {"second control point slid along its tangent: two bend factors", 1, 1, {0, -1}},
      {"first control point off its tangent", 1, 0, {0, 0.3}},
      {"end point off the edge between its corners", 0, 2, {0, 0.5}},
  };
  for (const Damage& damage : damages) {
    std::vector<hand_built::Segment> segments = segments_of(kKnownCurves[0].data, kKnownCurves[0].tags);
    // Each damage moves one control point of one segment; in every case the derivation must refuse
    // rather than return a near fit.
    segments[damage.segment].c[damage.point].x += damage.shift.x;
    segments[damage.segment].c[damage.point].y += damage.shift.y;
    hand_built::Path path(segments);
    EXPECT_FALSE(derive_curve_construction(path.get()->curve)) << damage.name;
  }

  // A Bezier segment whose control points lie on the line from its start to
  // its end has parallel tangents and no corner point.
  hand_built::Path straight({hand_built::corner({10, 0}, {10, 5}), hand_built::curve({10, 7}, {10, 13}, {10, 15}),
                             hand_built::corner({0, 20}, {0, 10})});
  // Control points (10, 7) and (10, 13) lie on the line from (10, 5) to (10, 15), so the tangents
  // at both ends are parallel.
  EXPECT_FALSE(derive_curve_construction(straight.get()->curve));
}

TEST(CurveConstruction, TracedOutlinesAndHolesAreRecovered) {
  const TracedLayer layer = test_support::trace(test_support::make_line_art(300, 240));
  int outlines = 0, holes = 0;
  // Walks potrace's linked path list; paths the derivation refuses are skipped and counted in
  // neither total.
  for (const potrace_path_t* path = layer.state->plist; path; path = path->next) {
    const std::optional<CurveConstruction> data = derive_curve_construction(path->curve);
    if (!data) continue;
    (path->sign == '+' ? outlines : holes) += 1;
    const auto rebuilt = control_points(*data, path->curve.tag);
    for (int i = 0; i < path->curve.n; ++i) {
      // A corner segment leaves c[i][0] unused in potrace's layout, so its comparison starts at k
      // = 1.
      for (int k = path->curve.tag[i] == kCorner ? 1 : 0; k < 3; ++k) {
        EXPECT_NEAR(rebuilt[i][k].x, path->curve.c[i][k].x, 1e-6);
        EXPECT_NEAR(rebuilt[i][k].y, path->curve.c[i][k].y, 1e-6);
      }
    }
  }
  // Both counts must be positive, so the derivation handles both outlines and holes.
  EXPECT_GT(outlines, 0);
  EXPECT_GT(holes, 0);
}

}  // namespace
