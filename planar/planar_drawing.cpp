#include "planar/planar_drawing.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "planar/boundary_graph.h"
#include "planar/clearance.h"
#include "planar/corner_thinning.h"
#include "planar/pixel_distance.h"
#include "planar/pixel_sides.h"
#include "planar/region_map.h"

namespace {

using Index = std::size_t;

// One region's walk along a chain: forward keeps the region on the left.
struct ChainUse {
  std::int32_t region = 0;
  std::int32_t chain = 0;
  bool reversed = false;
  std::int64_t from = 0;  // grid points, as y * (width + 1) + x
  std::int64_t to = 0;
};

struct Ring {
  std::int32_t region = 0;
  Index first_use = 0;  // in the uses of all rings, in walking order
  Index uses = 0;
  std::int64_t twice_area = 0;
  Index segments = 0;
};

// Runs `work` on every core, at most one thread per item; the calling
// thread is one of them.
template <typename Work>
void run_on_every_core(const Work& work, Index items) {
  const Index cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (Index i = 1; i < std::min(cores, items); ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& thread : threads) thread.join();
}

// Thins a chain fitted in straight lines within the limit of its pixel
// edges; the thinned chain is checked whole, and the fit kept when it
// strays or puts more pixels on the wrong side.
void thin(const BoundaryGraph& graph, const BoundaryChain& chain, std::span<const GridPoint> points, double limit,
          FittedChain& fitted) {
  std::optional<FittedChain> thinned = thin_corners(points, chain.closed, fitted, limit);
  if (!thinned || !keeps_near_pixels(points, chain.closed, *thinned, limit)) return;
  // As the straightened fit was checked: a pixel the line passes through
  // counts on neither side.
  const MisplacedPixels before = misplaced_pixels(graph, chain, fitted, false);
  const MisplacedPixels after = misplaced_pixels(graph, chain, *thinned, false);
  if (after.left + after.right > before.left + before.right) return;
  fitted = std::move(*thinned);
}

// Fits every chain marked in `wanted` at its level, on every core; chains
// are taken in turn, so the result does not depend on the threads.
void fit_chains(const BoundaryGraph& graph, const std::vector<bool>& wanted, const std::vector<FitLevel>& levels,
                const FitSettings& settings, std::vector<FittedChain>& fitted) {
  std::atomic<Index> next{0};
  std::atomic<bool> out_of_memory{false};
  const auto work = [&] {
    try {
      for (Index c = next++; c < graph.chains.size(); c = next++) {
        if (!wanted[c]) continue;
        const BoundaryChain& chain = graph.chains[c];
        const std::vector<GridPoint> points = chain_points(graph, chain);
        const std::span<const std::int32_t> links(graph.link_points.data() + chain.first_link,
                                                  static_cast<Index>(chain.links));
        fitted[c] = fit_boundary(points, chain.closed, levels[c], links, settings);
        if (settings.thinning_limit > 0 && levels[c] == FitLevel::kPolygon)
          thin(graph, chain, points, settings.thinning_limit, fitted[c]);
      }
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
      next = graph.chains.size();
    }
  };
  run_on_every_core(work, graph.chains.size());
  if (out_of_memory) throw std::bad_alloc();
}

// The level a chain is fitted at when it has to come nearer its pixels:
// drawings kept near their pixel edges try the lines near them before the
// pixel edges themselves.
FitLevel nearer_level(FitLevel level, bool near_pixels) {
  if (level == FitLevel::kPolygon && !near_pixels) return FitLevel::kPixels;
  return static_cast<FitLevel>(static_cast<int>(level) + 1);
}

// Fits the chains that come too near other lines again a level nearer to
// their pixels, until every chain keeps clear: of two chains too near each
// other the smoother gives way, both when they are alike.
void keep_chains_clear(const BoundaryGraph& graph, const std::vector<bool>& drawn, std::vector<FitLevel>& levels,
                       const FitSettings& settings, bool near_pixels, int width, int height,
                       std::vector<FittedChain>& fitted) {
  std::vector<bool> changed(drawn);
  for (;;) {
    const std::vector<std::pair<std::int32_t, std::int32_t>> crowded =
        crowded_chains(graph, fitted, drawn, changed, width, height);
    std::fill(changed.begin(), changed.end(), false);
    bool any = false;
    for (const auto& [a, b] : crowded) {
      const FitLevel level_a = levels[static_cast<Index>(a)], level_b = levels[static_cast<Index>(b)];
      for (const std::int32_t c : {a, b}) {
        const FitLevel level = levels[static_cast<Index>(c)];
        if (level == FitLevel::kPixels || level > std::min(level_a, level_b)) continue;
        changed[static_cast<Index>(c)] = true;
        any = true;
      }
    }
    if (!any) return;
    for (Index c = 0; c < levels.size(); ++c) {
      if (changed[c]) levels[c] = nearer_level(levels[c], near_pixels);
    }
    fit_chains(graph, changed, levels, settings, fitted);
  }
}

// Refits the chains marked in `measure` that stray further than `limit`
// from their pixel edges (at the tip of a thin wedge its curves round off,
// along a one-pixel diagonal road) a level nearer their pixels, until none
// does: the pixel edges themselves always keep. True when any was refitted.
bool keep_chains_near_pixels(const BoundaryGraph& graph, std::vector<bool> measure, double limit,
                             std::vector<FitLevel>& levels, const FitSettings& settings,
                             std::vector<FittedChain>& fitted) {
  bool any_refit = false;
  for (;;) {
    std::vector<char> strays(measure.size(), 0);  // written by the threads, one byte per chain
    std::atomic<Index> next{0};
    std::atomic<bool> any{false};
    std::atomic<bool> out_of_memory{false};
    const auto work = [&] {
      try {
        for (Index c = next++; c < graph.chains.size(); c = next++) {
          if (!measure[c] || levels[c] == FitLevel::kPixels) continue;
          const BoundaryChain& chain = graph.chains[c];
          if (keeps_near_pixels(chain_points(graph, chain), chain.closed, fitted[c], limit)) continue;
          strays[c] = 1;
          any = true;
        }
      } catch (const std::bad_alloc&) {
        out_of_memory = true;
        next = graph.chains.size();
      }
    };
    run_on_every_core(work, graph.chains.size());
    if (out_of_memory) throw std::bad_alloc();
    if (!any) return any_refit;
    any_refit = true;
    std::vector<bool> refit(measure.size(), false);
    for (Index c = 0; c < refit.size(); ++c) {
      refit[c] = strays[c] != 0;
      if (refit[c]) levels[c] = nearer_level(levels[c], true);
    }
    fit_chains(graph, refit, levels, settings, fitted);
    measure = refit;
  }
}

// A smooth curve that rounds off the one-pixel steps along transparency
// covers transparent pixels there and leaves opaque ones out
// (planar/pixel_sides.h). Where that would misplace more than this share
// of the opaque or of the transparent pixels (a small icon, drawn in such
// steps), the chains that misplace the most are fitted again a level
// nearer their pixels, down to the polygon with its corners, until the
// share is kept; larger images keep their curves (on the colour
// benchmark's icons the curves misplaced 3 to 6 % of the 48-pixel ones'
// pixels, 0.3 % or less of those from 256 pixels up).
constexpr double kMisplacedShare = 0.005;
// Pictures (not classes) count the pixels a line passes through the centre
// of as misplaced too, and where their polygons still misplace more than
// this share, the worst of them come down to their pixel edges, which
// misplace none but cost a point at every step: a polygon's straight line
// along a 45-degree staircase of an icon's edge passes through the middle
// of every pixel beside it, which a renderer then counts as half covered.
constexpr double kPixelEdgeShare = 0.01;

struct TransparencyEdge {
  std::vector<bool> chains;            // drawn chains with transparency on one side
  std::vector<bool> transparent_left;  // per chain: the transparency is on its left
  std::int64_t opaque_pixels = 0;
  std::int64_t transparent_pixels = 0;
};

void keep_pixels_on_their_sides(const BoundaryGraph& graph, const TransparencyEdge& edge, bool to_pixel_edges,
                                std::vector<FitLevel>& levels, const FitSettings& settings,
                                std::vector<FittedChain>& fitted) {
  const Index chains = graph.chains.size();
  std::vector<std::int64_t> covered(chains, 0), uncovered(chains, 0);  // transparent and opaque pixels misplaced
  std::vector<bool> measure(edge.chains);
  const auto allowed = [](double share, std::int64_t pixels) {
    return static_cast<std::int64_t>(share * static_cast<double>(pixels));
  };
  for (;;) {
    std::int64_t all_covered = 0, all_uncovered = 0;
    for (Index c = 0; c < chains; ++c) {
      if (measure[c]) {
        const MisplacedPixels misplaced = misplaced_pixels(graph, graph.chains[c], fitted[c], to_pixel_edges);
        covered[c] = edge.transparent_left[c] ? misplaced.left : misplaced.right;
        uncovered[c] = edge.transparent_left[c] ? misplaced.right : misplaced.left;
      }
      all_covered += covered[c];
      all_uncovered += uncovered[c];
    }
    // The worst chains first, a level nearer their pixels, until what is
    // left is within the share; once every chain that misplaces any is a
    // polygon, and when asked, the worst go down to their pixel edges while
    // the larger share is exceeded.
    const auto within = [&](double share) {
      return all_covered <= allowed(share, edge.transparent_pixels) &&
             all_uncovered <= allowed(share, edge.opaque_pixels);
    };
    std::vector<Index> worst;
    for (Index c = 0; c < chains; ++c) {
      if (covered[c] + uncovered[c] > 0 && levels[c] < FitLevel::kPolygon) worst.push_back(c);
    }
    double share = kMisplacedShare;
    FitLevel lowest = FitLevel::kPolygon;
    if (worst.empty() && to_pixel_edges) {
      share = kPixelEdgeShare;
      lowest = FitLevel::kPixels;
      for (Index c = 0; c < chains; ++c) {
        if (covered[c] + uncovered[c] > 0 && levels[c] == FitLevel::kPolygon) worst.push_back(c);
      }
    }
    std::stable_sort(worst.begin(), worst.end(),
                     [&](Index a, Index b) { return covered[a] + uncovered[a] > covered[b] + uncovered[b]; });
    std::vector<bool> refit(chains, false);
    bool any = false;
    for (const Index c : worst) {
      if (within(share)) break;
      all_covered -= covered[c];
      all_uncovered -= uncovered[c];
      levels[c] = lowest == FitLevel::kPixels ? lowest : static_cast<FitLevel>(static_cast<int>(levels[c]) + 1);
      refit[c] = true;
      any = true;
    }
    if (!any) return;
    fit_chains(graph, refit, levels, settings, fitted);
    measure = refit;
  }
}

// The backdrop's colour: the mean of the pixels that border another
// region, the colours that anti-aliased seams blend.
int seam_color(const RegionMap& map, const PlanarRaster& raster) {
  std::array<std::int64_t, 3> sum{};
  std::int64_t count = 0;
  const int w = map.width, h = map.height;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::int32_t region = map.at(x, y);
      const bool border = (x > 0 && map.at(x - 1, y) != region) || (x + 1 < w && map.at(x + 1, y) != region) ||
                          (y > 0 && map.at(x, y - 1) != region) || (y + 1 < h && map.at(x, y + 1) != region);
      if (!border) continue;
      const int color = raster.colors[map.region_index[static_cast<Index>(region)]];
      sum[0] += color >> 16 & 0xff;
      sum[1] += color >> 8 & 0xff;
      sum[2] += color & 0xff;
      ++count;
    }
  }
  if (count == 0) return raster.colors[map.region_index.empty() ? 0 : map.region_index[0]] & 0xffffff;
  const auto mean = [&](Index channel) { return static_cast<int>((sum[channel] + count / 2) / count); };
  return mean(0) << 16 | mean(1) << 8 | mean(2);
}

}  // namespace

int PlanarDrawing::layers() const {
  int count = 0;
  for (const PathList& list : lists_) count += list.first != nullptr;
  return count;
}

bool draw_planar_map(const PlanarRaster& raster, const PlanarSettings& settings, PlanarDrawing* drawing) {
  try {
    *drawing = PlanarDrawing{};
    RegionMap map;
    RegionRules rules;
    rules.merge_area = settings.merge_area;
    rules.fixed_index = raster.transparent_index;
    rules.sharpen_soft_edges = settings.sharpen_soft_edges;
    rules.colors = raster.colors;
    rules.transparent_index = raster.transparent_index;
    if (!build_region_map({raster.pixels, raster.width, raster.height}, rules, &map)) return false;
    BoundaryGraph graph;
    if (!build_boundary_graph(map, &graph)) return false;
    const bool any_transparent =
        raster.transparent_index >= 0 && std::find(map.region_index.begin(), map.region_index.end(),
                                                   raster.transparent_index) != map.region_index.end();
    const auto drawn = [&](std::int32_t region) {
      return region != kOutside && map.region_index[static_cast<Index>(region)] != raster.transparent_index;
    };

    // Each drawn region walks the chains along it with itself on the left.
    const std::int64_t row = static_cast<std::int64_t>(raster.width) + 1;
    std::vector<ChainUse> uses;
    std::vector<bool> wanted(graph.chains.size(), false);
    for (Index c = 0; c < graph.chains.size(); ++c) {
      const BoundaryChain& chain = graph.chains[c];
      const GridPoint end = chain.end(graph.steps);
      const std::int64_t start_id = chain.start.y * row + chain.start.x, end_id = end.y * row + end.x;
      if (drawn(chain.left)) uses.push_back({chain.left, static_cast<std::int32_t>(c), false, start_id, end_id});
      if (drawn(chain.right)) uses.push_back({chain.right, static_cast<std::int32_t>(c), true, end_id, start_id});
      wanted[c] = drawn(chain.left) || drawn(chain.right);
    }
    // The raster's edge is drawn as its pixels lie.
    std::vector<FitLevel> levels(graph.chains.size(), settings.first_level);
    for (Index c = 0; c < graph.chains.size(); ++c) {
      if (graph.chains[c].left == kOutside || graph.chains[c].right == kOutside) levels[c] = FitLevel::kPixels;
    }
    std::vector<FittedChain> fitted(graph.chains.size());
    fit_chains(graph, wanted, levels, settings.fit, fitted);
    if (any_transparent) {
      TransparencyEdge edge;
      edge.chains.assign(graph.chains.size(), false);
      edge.transparent_left.assign(graph.chains.size(), false);
      for (Index c = 0; c < graph.chains.size(); ++c) {
        const BoundaryChain& chain = graph.chains[c];
        edge.chains[c] = wanted[c] && levels[c] != FitLevel::kPixels && (!drawn(chain.left) || !drawn(chain.right));
        edge.transparent_left[c] = !drawn(chain.left);
      }
      for (Index r = 0; r < map.region_index.size(); ++r) {
        (drawn(static_cast<std::int32_t>(r)) ? edge.opaque_pixels : edge.transparent_pixels) += map.region_pixels[r];
      }
      keep_pixels_on_their_sides(graph, edge, settings.pixel_edges_along_transparency, levels, settings.fit, fitted);
    }
    if (settings.pixel_distance > 0) {
      // Keeping clear refits chains too: those it changed are measured
      // again, and kept clear again when any had to come nearer its pixels.
      keep_chains_near_pixels(graph, wanted, settings.pixel_distance, levels, settings.fit, fitted);
      for (;;) {
        const std::vector<FitLevel> before = levels;
        keep_chains_clear(graph, wanted, levels, settings.fit, true, raster.width, raster.height, fitted);
        std::vector<bool> changed(levels.size(), false);
        for (Index c = 0; c < levels.size(); ++c) changed[c] = levels[c] != before[c];
        if (!keep_chains_near_pixels(graph, changed, settings.pixel_distance, levels, settings.fit, fitted)) break;
      }
    } else {
      keep_chains_clear(graph, wanted, levels, settings.fit, false, raster.width, raster.height, fitted);
    }
    // Drawn in straight lines, the chains on the grid leave out the corners
    // where their lines run straight on once every chain keeps clear: the
    // same lines, checked as they were fitted.
    if (settings.fit.straight_tolerance > 0) {
      for (Index c = 0; c < graph.chains.size(); ++c) {
        if (!wanted[c] || levels[c] < FitLevel::kNearPixels) continue;
        drop_straight_corners(fitted[c], chain_points(graph, graph.chains[c]), graph.chains[c].closed);
      }
    }
    // A region meets each node at most once, so its walk from a node goes
    // on along the one use of the region that leaves that node.
    std::sort(uses.begin(), uses.end(), [](const ChainUse& a, const ChainUse& b) {
      return a.region != b.region ? a.region < b.region : a.from < b.from;
    });
    std::vector<bool> walked(uses.size(), false);
    std::vector<Index> order;
    order.reserve(uses.size());
    std::vector<Ring> rings;
    for (Index u = 0; u < uses.size(); ++u) {
      if (walked[u]) continue;
      Ring ring;
      ring.region = uses[u].region;
      ring.first_use = order.size();
      for (Index at = u; at < uses.size() && !walked[at];) {
        walked[at] = true;
        order.push_back(at);
        const BoundaryChain& chain = graph.chains[static_cast<Index>(uses[at].chain)];
        ring.twice_area += uses[at].reversed ? -chain.twice_area : chain.twice_area;
        // An open chain's half edges to the node it starts from make one
        // corner there.
        ring.segments += fitted[static_cast<Index>(uses[at].chain)].segments.size() + (chain.closed ? 0 : 1);
        if (chain.closed) break;
        const ChainUse key{uses[at].region, 0, false, uses[at].to, 0};
        const auto next = std::lower_bound(uses.begin(), uses.end(), key, [](const ChainUse& a, const ChainUse& b) {
          return a.region != b.region ? a.region < b.region : a.from < b.from;
        });
        if (next == uses.end() || next->region != key.region || next->from != key.from) break;
        at = static_cast<Index>(next - uses.begin());
      }
      ring.uses = order.size() - ring.first_use;
      rings.push_back(ring);
    }

    // Outlines first within each region, so that its holes can hang from it.
    std::stable_sort(rings.begin(), rings.end(), [](const Ring& a, const Ring& b) {
      if (a.region != b.region) return a.region < b.region;
      return (a.twice_area > 0) > (b.twice_area > 0);
    });
    Index total_segments = 0;
    for (const Ring& ring : rings) total_segments += ring.segments;
    drawing->paths_.assign(rings.size(), potrace_path_t{});
    drawing->tags_.reset(new int[std::max<Index>(total_segments, 1)]);
    drawing->points_.reset(new potrace_dpoint_t[std::max<Index>(total_segments, 1)][3]);

    Index segment = 0;
    std::array<potrace_path_t*, 256> last_in_list{};
    std::array<potrace_path_t*, 256> last_outline{};
    potrace_path_t* outline = nullptr;
    potrace_path_t* last_hole = nullptr;
    std::int32_t outline_region = -1;
    for (Index r = 0; r < rings.size(); ++r) {
      const Ring& ring = rings[r];
      potrace_path_t& path = drawing->paths_[r];
      path.area = static_cast<int>(std::min<std::int64_t>(std::abs(ring.twice_area) / 2, 2147483647));
      path.sign = ring.twice_area > 0 ? '+' : '-';
      path.curve.n = static_cast<int>(ring.segments);
      path.curve.tag = drawing->tags_.get() + segment;
      path.curve.c = drawing->points_.get() + segment;
      for (Index k = 0; k < ring.uses; ++k) {
        const ChainUse& use = uses[order[ring.first_use + k]];
        const FittedChain& chain = fitted[static_cast<Index>(use.chain)];
        const BoundaryChain& walk = graph.chains[static_cast<Index>(use.chain)];
        // The walk's first and last points along the fitted curve.
        const potrace_dpoint_t first = use.reversed ? chain.tail : chain.head;
        if (!walk.closed) {
          const GridPoint node = use.reversed ? walk.end(graph.steps) : walk.start;
          drawing->tags_[segment] = POTRACE_CORNER;
          drawing->points_[segment][1] = {static_cast<double>(node.x), static_cast<double>(node.y)};
          drawing->points_[segment][2] = first;
          ++segment;
        }
        const Index count = chain.segments.size();
        for (Index i = 0; i < count; ++i) {
          potrace_dpoint_t* c = drawing->points_[segment];
          int& tag = drawing->tags_[segment];
          ++segment;
          if (!use.reversed) {
            tag = chain.segments[i].tag;
            std::copy(chain.segments[i].c, chain.segments[i].c + 3, c);
            continue;
          }
          // Backwards, each segment runs from its end to its start, the end
          // of the segment before it (the head for the first).
          const FittedSegment& s = chain.segments[count - 1 - i];
          tag = s.tag;
          c[0] = s.tag == POTRACE_CURVETO ? s.c[1] : potrace_dpoint_t{0, 0};
          c[1] = s.tag == POTRACE_CURVETO ? s.c[0] : s.c[1];
          c[2] = count - 1 - i > 0 ? chain.segments[count - 2 - i].c[2] : chain.head;
        }
      }

      const int index = map.region_index[static_cast<Index>(ring.region)];
      const auto list_index = static_cast<Index>(index);
      if (path.sign == '+' || ring.region != outline_region) {
        // An outline: appended to its index's list and to the outlines there.
        if (last_outline[list_index]) last_outline[list_index]->sibling = &path;
        last_outline[list_index] = &path;
        outline = &path;
        outline_region = ring.region;
        last_hole = nullptr;
      } else {
        if (last_hole) {
          last_hole->sibling = &path;
        } else {
          outline->childlist = &path;
        }
        last_hole = &path;
      }
      if (last_in_list[list_index]) {
        last_in_list[list_index]->next = &path;
      } else {
        drawing->lists_[list_index] = PathList{&path, raster.colors[list_index] & 0xffffff, {}, true, false,
                                                       static_cast<int>(list_index)};
      }
      last_in_list[list_index] = &path;
    }
    if (settings.backdrop && !any_transparent) {
      // Counter-clockwise from the lower left corner, each corner followed
      // by the middle of the side after it, as the library lays out corners.
      drawing->backdrop_ = std::make_unique<PlanarDrawing::Backdrop>();
      PlanarDrawing::Backdrop& backdrop = *drawing->backdrop_;
      const double w = raster.width, h = raster.height;
      const potrace_dpoint_t corners[4][2] = {
          {{0, 0}, {w / 2, 0}}, {{w, 0}, {w, h / 2}}, {{w, h}, {w / 2, h}}, {{0, h}, {0, h / 2}}};
      for (int k = 0; k < 4; ++k) {
        backdrop.tags[k] = POTRACE_CORNER;
        backdrop.points[k][1] = corners[k][0];
        backdrop.points[k][2] = corners[k][1];
      }
      backdrop.path.area = static_cast<int>(std::min<std::int64_t>(std::int64_t{raster.width} * raster.height, 2147483647));
      backdrop.path.sign = '+';
      backdrop.path.curve = {4, backdrop.tags, backdrop.points};
      drawing->backdrop_list_ = PathList{&backdrop.path, seam_color(map, raster), {}, true, true};
    }
    return true;
  } catch (const std::bad_alloc&) {
    *drawing = PlanarDrawing{};
    return false;
  }
}
