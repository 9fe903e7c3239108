// Small label images drawn as planar maps through the GeoJSON writer, each
// checked with Shapely as a coverage: valid polygons that neither overlap
// nor leave a gap; and the records the writers read laid out as the
// tracing library lays out its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "planar/boundary_fit.h"
#include "planar/boundary_graph.h"
#include "planar/clearance.h"
#include "planar/corner_thinning.h"
#include "planar/pixel_distance.h"
#include "planar/pixel_sides.h"
#include "planar/planar_drawing.h"
#include "planar/region_map.h"
#include "planar/planar_run.h"
#include "support/test_support.h"
#include "trace/layer_table.h"
#include "trace/render_settings.h"
#include "writers/writer_registry.h"

namespace {

constexpr int kTransparent = 255;

// Rows top first; 'A' to 'P' are indexes 0 to 15 ('T' the transparent
// index instead), in four colours or on a grey ramp, darkest first.
struct LabelImage {
  std::vector<std::uint8_t> pixels;
  int width = 0;
  int height = 0;
  long opaque = 0;

  bool grey = false;

  explicit LabelImage(const std::vector<std::string>& rows, bool grey_ramp = false)
      : width(static_cast<int>(rows[0].size())), height(static_cast<int>(rows.size())), grey(grey_ramp) {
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
    if (grey) {
      for (int index = 0; index < 16; ++index) raster.colors[static_cast<std::size_t>(index)] = 0x0f0f0f * index;
    }
    raster.colors[kTransparent] = 0xffffff;
    return raster;
  }
};

// The boundary graph of a label image, every region kept however small.
BoundaryGraph boundary_graph_of(const LabelImage& image) {
  RegionRules rules;
  rules.merge_area = 0;
  RegionMap map;
  BoundaryGraph graph;
  EXPECT_TRUE(build_region_map({image.pixels.data(), image.width, image.height}, rules, &map));
  EXPECT_TRUE(build_boundary_graph(map, &graph));
  return graph;
}

// The corners of the pixel edges a chain runs along, as the fit takes them.
std::span<const std::int32_t> chain_links(const BoundaryGraph& graph, const BoundaryChain& chain) {
  return {graph.link_points.data() + chain.first_link, static_cast<std::size_t>(chain.links)};
}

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
  bool grey = false;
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
    // Scans of soft shading: thin regions whose two sides, fitted smooth,
    // would come to a point (a ring that touches itself once rounded).
    {"thin_regions_of_a_shaded_corner", {"LLKHFE", "KKJFED", "IIHEDD", "HGFDCC", "FEDCBB", "DCCBAA"}, 2, 5, true},
    {"thin_regions_of_a_shaded_edge",
     {"COOOONM", "APPOONL", "BPOONMJ", "FMNNMJG", "KLMMIFE", "LLLIEDD", "MKHCCCC"}, 2, 7, true},
    // A soft edge cut into pieces of in-between greys: each piece joins the
    // side nearer its grey, and one boundary is left.
    {"soft_edge_in_pieces_made_sharp", {"AAAAAAAA", "AAAAAAAA", "BBBCCCBB", "DDDDDDDD", "DDDDDDDD"}, 2, 2, true},
    {"soft_edge_kept_at_turd_size_0", {"AAAAAAAA", "AAAAAAAA", "BBBCCCBB", "DDDDDDDD", "DDDDDDDD"}, 0, 5, true},
    // A line darker than both sides lies between neither: it stays.
    {"thin_line_across_a_field_stays", {"DDDDDDDD", "DDDDDDDD", "AAAAAAAA", "DDDDDDDD"}, 2, 3, true},
    // A long band of one in-between grey is the anti-aliasing of a clean
    // edge: it stays.
    {"long_band_of_one_grey_stays",
     {std::string(50, 'A'), std::string(50, 'A'), std::string(50, 'B'), std::string(50, 'D'), std::string(50, 'D')}, 2,
     3, true},
};

// The cases are drawn first and checked in one run of the checker, which
// reports a line per case: the interpreter starts once.
TEST(PlanarCoverage, LabelImagesDrawnThroughGeoJsonFormValidCoverages) {
  test_support::TempDir dir;
  std::string arguments;
  for (const CoverageCase& c : kCoverageCases) {
    const LabelImage image(c.rows, c.grey);
    const Conversion conversion(c.turd_size);
    const std::string json = (dir / (std::string(c.name) + ".json")).string();
    test_support::FilePtr out = test_support::open_file(json, "wb");
    const TracingOutcome outcome = run_planar_layers(out.get(), image.raster(), *render_settings.writer);
    EXPECT_EQ(outcome.pages, 1) << c.name;
    EXPECT_FALSE(outcome.failed) << c.name << ": " << outcome.reason;
    EXPECT_TRUE(layer_table.all_empty()) << c.name;
    // The transparent part's boundary is fitted: its area is the pixels'
    // only within a fraction of each boundary pixel.
    const bool transparent = image.opaque < static_cast<long>(image.pixels.size());
    arguments += std::string(" ") + c.name + " '" + json + "' " + std::to_string(image.width) + " " +
                 std::to_string(image.height) + " " + std::to_string(image.opaque) + " " +
                 (transparent ? "1.0" : "1e-9");
  }
  std::string report;
  test_support::run_command(test_support::python() + " " + LINOVRA_TESTS_DIR + "/planar/check_coverage.py" + arguments,
                            &report);
  const std::string text = "\n" + report;
  for (const CoverageCase& c : kCoverageCases) {
    const std::size_t at = text.find("\n" + std::string(c.name) + ": ");
    ASSERT_NE(at, std::string::npos) << c.name << " not checked:" << report;
    const std::string line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    EXPECT_EQ(line.find("fault"), std::string::npos) << line;
    EXPECT_NE(line.find("features " + std::to_string(c.features) + " "), std::string::npos) << line;
  }
}

// Chains that come too near are fitted again nearer their pixels, down to
// the pixel edges themselves: these must keep clear of each other wherever
// pixels meet, or a map could be left with a crowded chain.
TEST(PlanarClearance, PixelEdgesKeepClearOfEachOther) {
  for (const CoverageCase& c : kCoverageCases) {
    const LabelImage image(c.rows, c.grey);
    const BoundaryGraph graph = boundary_graph_of(image);
    std::vector<FittedChain> fitted;
    for (const BoundaryChain& chain : graph.chains) {
      fitted.push_back(
          fit_boundary(chain_points(graph, chain), chain.closed, FitLevel::kPixels, chain_links(graph, chain), FitSettings{}));
    }
    const std::vector<bool> all(graph.chains.size(), true);
    EXPECT_TRUE(crowded_chains(graph, fitted, all, all, image.width, image.height).empty()) << c.name;
  }
}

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

TEST(PlanarDrawing, BackdropLiesUnderTheRegionsInTheMeanColourAlongTheirBoundariesOnlyWhenAskedFor) {
  const LabelImage image({"AAB", "AAB"});
  PlanarSettings settings;
  settings.merge_area = 0;
  PlanarDrawing drawing;
  ASSERT_TRUE(draw_planar_map(image.raster(), settings, &drawing));
  EXPECT_EQ(drawing.backdrop(), nullptr);
  settings.backdrop = true;
  ASSERT_TRUE(draw_planar_map(image.raster(), settings, &drawing));
  const PathList* backdrop = drawing.backdrop();
  ASSERT_NE(backdrop, nullptr);
  EXPECT_TRUE(backdrop->backdrop);
  EXPECT_EQ(backdrop->layer_color, 0x805000);  // two red and two green pixels along the boundary
  EXPECT_EQ(backdrop->first->area, 6);
  EXPECT_DOUBLE_EQ(polygon_area(*backdrop->first), 6);
  EXPECT_EQ(backdrop->first->next, nullptr);
  EXPECT_EQ(drawing.paths(), 2);  // the regions' paths only
}

TEST(PlanarDrawing, TransparentPixelsBelongToNoLayer) {
  const LabelImage image({"TTTT", "TAAT", "TAAT", "TTTT"});
  PlanarSettings settings;
  settings.merge_area = 0;
  settings.backdrop = true;
  PlanarDrawing drawing;
  ASSERT_TRUE(draw_planar_map(image.raster(), settings, &drawing));
  EXPECT_EQ(drawing.layers(), 1);
  EXPECT_EQ(drawing.paths(), 1);
  EXPECT_EQ(drawing.list(kTransparent), nullptr);
  EXPECT_EQ(drawing.backdrop(), nullptr);  // it would cover the transparent pixels
}

// Merged specks never cross into or out of the transparent part (no data
// in a classified raster, pixels under half covered in a picture): a
// transparent speck stays a hole, a speck that has only transparent
// neighbours stays a region, one beside a larger region joins that.
TEST(PlanarDrawing, TransparentPixelsNeitherMergeNorTakeRegionsIn) {
  struct Case {
    std::vector<std::string> rows;
    long paths;
    bool b_drawn;
  };
  const Case cases[] = {
      {{"AAAA", "ATAA", "AAAA"}, 2, false},
      {{"TTTT", "TBTT", "TTTT"}, 1, true},
      {{"TTTT", "TBAA", "TTAA"}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows[1]);
    const LabelImage image(c.rows);
    PlanarSettings settings;
    settings.merge_area = 2;
    PlanarDrawing drawing;
    ASSERT_TRUE(draw_planar_map(image.raster(), settings, &drawing));
    EXPECT_EQ(drawing.paths(), c.paths);
    EXPECT_EQ(drawing.list(1) != nullptr, c.b_drawn);
    if (drawing.list(1)) {
      EXPECT_EQ(drawing.list(1)->palette_index, 1);
    }
  }
}

// A disc of `radius` pixels, hard edged, on transparency: the one-pixel
// steps of a small icon.
LabelImage disc_on_transparency(int size, double radius) {
  std::vector<std::string> rows(static_cast<std::size_t>(size), std::string(static_cast<std::size_t>(size), 'T'));
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0;
      if (dx * dx + dy * dy <= radius * radius) rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = 'A';
    }
  }
  return LabelImage(rows);
}

// Pixels whose centre the drawing puts on the other side than the raster
// does (drawn where transparent or the other way round; a centre on a line
// is half covered, on neither side), and whether any of its segments is a
// curve.
struct PixelSides {
  long misplaced = 0;
  bool curves = false;
};

// Every drawn ring of a planar drawing, its cubics flattened finely.
std::vector<std::vector<potrace_dpoint_t>> drawn_rings(const PlanarDrawing& drawing, bool* curves) {
  std::vector<std::vector<potrace_dpoint_t>> rings;
  for (int index = 0; index < 256; ++index) {
    const PathList* list = drawing.list(index);
    for (const potrace_path_t* path = list ? list->first : nullptr; path; path = path->next) {
      const potrace_curve_t& curve = path->curve;
      std::vector<potrace_dpoint_t>& ring = rings.emplace_back();
      potrace_dpoint_t at = curve.c[curve.n - 1][2];
      for (int k = 0; k < curve.n; ++k) {
        const potrace_dpoint_t* c = curve.c[k];
        if (curve.tag[k] == POTRACE_CORNER) {
          ring.push_back(c[1]);
        } else {
          *curves = true;
          for (int i = 1; i < 16; ++i) {
            const double t = i / 16.0, s = 1 - t;
            ring.push_back({s * s * s * at.x + 3 * s * s * t * c[0].x + 3 * s * t * t * c[1].x + t * t * t * c[2].x,
                            s * s * s * at.y + 3 * s * s * t * c[0].y + 3 * s * t * t * c[1].y + t * t * t * c[2].y});
          }
        }
        ring.push_back(c[2]);
        at = c[2];
      }
    }
  }
  return rings;
}

PixelSides pixel_sides(const PlanarDrawing& drawing, const LabelImage& image) {
  PixelSides sides;
  const std::vector<std::vector<potrace_dpoint_t>> rings = drawn_rings(drawing, &sides.curves);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      bool inside = false;  // even-odd over every ring: the regions do not overlap
      bool on_line = false;
      for (const std::vector<potrace_dpoint_t>& ring : rings) {
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
          const potrace_dpoint_t a = ring[j], b = ring[i];
          const double length = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
          const double t = std::clamp(((px - a.x) * (b.x - a.x) + (py - a.y) * (b.y - a.y)) / length, 0.0, 1.0);
          on_line |= std::hypot(a.x + t * (b.x - a.x) - px, a.y + t * (b.y - a.y) - py) < 1e-9;
          if ((b.y > py) != (a.y > py) && px < a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
        }
      }
      const bool opaque = image.pixels[static_cast<std::size_t>(y * image.width + x)] != kTransparent;
      sides.misplaced += !on_line && inside != opaque;
    }
  }
  return sides;
}

// Smooth curves round off the one-pixel steps of a small shape on
// transparency, covering transparent pixels and leaving opaque ones out:
// there the edge is fitted nearer its pixels. A large shape keeps its
// curves, misplacing a few pixels of its many.
TEST(PlanarDrawing, PixelsAlongTransparencyStayOnTheirSides) {
  PlanarSettings settings;
  PlanarDrawing drawing;
  const LabelImage small = disc_on_transparency(20, 7.3);
  ASSERT_TRUE(draw_planar_map(small.raster(), settings, &drawing));
  EXPECT_EQ(pixel_sides(drawing, small).misplaced, 0);

  const LabelImage large = disc_on_transparency(140, 64.3);
  ASSERT_TRUE(draw_planar_map(large.raster(), settings, &drawing));
  const PixelSides sides = pixel_sides(drawing, large);
  EXPECT_TRUE(sides.curves);
  EXPECT_LE(sides.misplaced, large.width * large.height / 200);
}


// The Hausdorff distance between a drawing's rings and the pixel edges
// between unlike pixels (and along the raster's edge), both sampled every
// tenth of a pixel.
double distance_from_pixel_edges(const PlanarDrawing& drawing, const LabelImage& image) {
  bool curves = false;
  std::vector<potrace_dpoint_t> drawn, edges;
  const auto sample = [](std::vector<potrace_dpoint_t>& into, potrace_dpoint_t a, potrace_dpoint_t b) {
    const int steps = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) * 10)));
    for (int k = 0; k < steps; ++k) into.push_back({a.x + (b.x - a.x) * k / steps, a.y + (b.y - a.y) * k / steps});
  };
  for (const std::vector<potrace_dpoint_t>& ring : drawn_rings(drawing, &curves)) {
    for (std::size_t i = 0; i < ring.size(); ++i) sample(drawn, ring[i], ring[(i + 1) % ring.size()]);
  }
  const auto label = [&](int x, int y) {
    return x < 0 || y < 0 || x >= image.width || y >= image.height ? -1
                                                                     : image.pixels[static_cast<std::size_t>(y * image.width + x)];
  };
  for (int y = 0; y <= image.height; ++y) {
    for (int x = 0; x <= image.width; ++x) {
      const double fx = x, fy = y;
      if (label(x, y) != label(x, y - 1) && x < image.width) sample(edges, {fx, fy}, {fx + 1, fy});
      if (label(x, y) != label(x - 1, y) && y < image.height) sample(edges, {fx, fy}, {fx, fy + 1});
    }
  }
  const auto farthest = [](const std::vector<potrace_dpoint_t>& from, const std::vector<potrace_dpoint_t>& to) {
    double worst = 0;
    for (const potrace_dpoint_t& p : from) {
      double nearest = 1e9;
      for (const potrace_dpoint_t& q : to) nearest = std::min(nearest, std::hypot(p.x - q.x, p.y - q.y));
      worst = std::max(worst, nearest);
    }
    return worst;
  };
  return std::max(farthest(drawn, edges), farthest(edges, drawn));
}

// Thin wedges, whose tips the fitted curves round off, keep within a pixel
// of their pixel edges when asked to, drawn in curves or straightened into
// lines and thinned.
TEST(PlanarDrawing, BoundariesKeepWithinAPixelOfThePixelEdges) {
  const auto draw_rows = [](int width, int height, auto inside) {
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
      std::string row;
      for (int x = 0; x < width; ++x) row += inside(x, y);
      rows.push_back(row);
    }
    return rows;
  };
  const LabelImage wedges(draw_rows(48, 24, [](int x, int y) {
    const double centre = 11.5, half = 0.09 * (x - 2);  // two wedges, tip to tip
    if (std::abs(y - centre) < half && x < 30) return 'B';
    if (std::abs(y - centre) < 0.2 * (47 - x) && x > 32) return 'C';
    return 'A';
  }));
  for (const double straight : {0.0, 0.2}) {
    PlanarSettings settings;
    settings.fit.straight_tolerance = straight;
    settings.pixel_distance = 1.0;
    if (straight > 0) settings.fit.thinning_limit = 1.0;
    PlanarDrawing drawing;
    ASSERT_TRUE(draw_planar_map(wedges.raster(), settings, &drawing));
    EXPECT_LE(distance_from_pixel_edges(drawing, wedges), 1.05) << "straightened within " << straight;
  }
}

// A straightened boundary whose polygon strays more than a pixel from its
// pixel edges, ragged as a classifier leaves them, falls to the lines near
// its pixels: within the pixel, with fewer corners than the pixel edges.
TEST(PlanarFit, LinesNearThePixelsKeepWithinAPixelWithFewerCornersThanThePixelEdges) {
  const LabelImage ragged({"AAAAAAAAAAAA",
                           "AAAAAAAAAAAA",
                           "AAAAAAAAAAAA",
                           "BBBAAAAAAAAA",
                           "BBABAAAAAAAA",
                           "BBBBBBAAAAAA",
                           "BBBBBABAAAAA",
                           "BBBBBBBAAAAA",
                           "BBBBBBBBBAAA",
                           "BBBBBBBBBBAA",
                           "BBBBBBBBBBBB",
                           "BBBBBBBBBBBB"});
  const BoundaryGraph graph = boundary_graph_of(ragged);
  FitSettings settings;
  settings.straight_tolerance = 0.2;
  int strays = 0;
  for (const BoundaryChain& chain : graph.chains) {
    if (chain.left == kOutside || chain.right == kOutside) continue;
    const std::vector<GridPoint> points = chain_points(graph, chain);
    const std::span<const std::int32_t> links = chain_links(graph, chain);
    const auto fit = [&](FitLevel level) { return fit_boundary(points, chain.closed, level, links, settings); };
    if (keeps_near_pixels(points, chain.closed, fit(FitLevel::kPolygon), 1.0)) continue;
    ++strays;
    const FittedChain near = fit(FitLevel::kNearPixels);
    EXPECT_TRUE(keeps_near_pixels(points, chain.closed, near, 1.0));
    EXPECT_LT(near.segments.size(), fit(FitLevel::kPixels).segments.size() / 2);
  }
  EXPECT_EQ(strays, 1);
}

// A boundary between two patches that wanders a pixel either side of its
// line, as a classifier leaves it: its straightened polygon loses corners
// to thinning, and keeps within a pixel of its pixel edges with no more
// pixels on the wrong side.
TEST(PlanarFit, ThinnedCornersKeepWithinAPixelAndMisplaceNoMorePixels) {
  constexpr int kWidth = 48, kHeight = 10;
  constexpr int kWander[] = {-1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, -1, 0};
  std::vector<std::string> rows;
  for (int y = 0; y < kHeight; ++y) {
    std::string row;
    for (int x = 0; x < kWidth; ++x) row += y < 5 + kWander[x % 16] ? 'A' : 'B';
    rows.push_back(row);
  }
  const LabelImage ragged(rows);
  const BoundaryGraph graph = boundary_graph_of(ragged);
  FitSettings settings;
  settings.straight_tolerance = 0.2;
  int thinned_chains = 0;
  for (const BoundaryChain& chain : graph.chains) {
    if (chain.left == kOutside || chain.right == kOutside) continue;
    const std::vector<GridPoint> points = chain_points(graph, chain);
    const std::span<const std::int32_t> links = chain_links(graph, chain);
    const FittedChain fitted = fit_boundary(points, chain.closed, FitLevel::kPolygon, links, settings);
    const std::optional<FittedChain> thinned = thin_corners(points, chain.closed, fitted, 1.0);
    ASSERT_TRUE(thinned);
    ++thinned_chains;
    EXPECT_LT(thinned->segments.size(), fitted.segments.size());
    EXPECT_TRUE(keeps_near_pixels(points, chain.closed, *thinned, 1.0));
    const MisplacedPixels before = misplaced_pixels(graph, chain, fitted, false);
    const MisplacedPixels after = misplaced_pixels(graph, chain, *thinned, false);
    EXPECT_LE(after.left + after.right, before.left + before.right);
  }
  EXPECT_EQ(thinned_chains, 1);
}

}  // namespace
