#include "centerline/skeleton_strokes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "centerline/centring.h"
#include "centerline/corners.h"
#include "centerline/curve_fit.h"

namespace {

// A section that runs along other ink is wider than the line: much wider
// where it runs along a crossing line, and lopsided where it leaves the
// line's middle on one side only (a T's through line beside the stem). A
// line that just grows wider stays centred, and stays.
constexpr double kCrossingWidth = 2.0;
constexpr double kLopsidedWidth = 1.3;

// The two branches of a line bending where it crosses another continue one
// another within this angle (60 degrees) of a straight line.
constexpr double kBendingCrossingCosine = 0.5;

// Junctions closer together than this many times the sum of their radii
// crowd one another.
constexpr double kCrowdSpanRadii = 2.0;

enum class EndKind { kFree, kJunction, kRegion };

struct EndLink {
  int partner_edge = -1;  // the paired edge at this end's node, -1: none
  int partner_end = 0;
};

struct Chain {
  std::vector<std::pair<int, bool>> steps;  // edges, each forward (from -> to) or backward
  int start_node = -1;
  int end_node = -1;
  bool closed = false;
};

// A chain's points and what is known about its two ends.
struct ChainPoints {
  std::vector<CentredPoint> points;
  std::array<EndKind, 2> kinds{EndKind::kFree, EndKind::kFree};
  std::array<int, 2> nodes{-1, -1};
  std::array<Vec2, 2> raw_ends{};  // the skeleton's own end cells
  double width = 1;
  bool closed = false;
};

// Whether another junction lies within kCrowdSpanRadii times the sum of
// their radii of junction `id`, along one of its edges: where crossings
// crowd (round a hole in a star) the skeleton bends from one to the next,
// and the directions read off it say little about where the lines run.
bool crowded(const SkeletonGraph& graph, int id) {
  const SkeletonNode& node = graph.nodes[static_cast<std::size_t>(id)];
  for (const int e : node.edges) {
    const SkeletonEdge& edge = graph.edges[static_cast<std::size_t>(e)];
    const int other = edge.from == id ? edge.to : edge.from;
    if (other < 0 || other == id) continue;
    const SkeletonNode& far = graph.nodes[static_cast<std::size_t>(other)];
    if (far.edges.size() >= 3 && distance({far.x, far.y}, {node.x, node.y}) < kCrowdSpanRadii * (far.radius + node.radius))
      return true;
  }
  return false;
}

// Pairs the branches at every junction.
std::vector<std::array<EndLink, 2>> pair_branches(const InkGrid& grid, const SkeletonGraph& graph) {
  std::vector<std::array<EndLink, 2>> links(graph.edges.size());
  for (const SkeletonNode& node : graph.nodes) {
    if (node.removed || node.edges.size() < 3) continue;
    const int id = static_cast<int>(&node - graph.nodes.data());
    const std::vector<EdgeEnd> ends = ends_at(graph, id);
    std::vector<BranchLine> lines;
    std::vector<Vec2> directions;
    for (const EdgeEnd& end : ends) {
      lines.push_back(branch_line(grid, graph, node, end));
      directions.push_back(lines.back().direction);
    }
    std::vector<bool> taken(ends.size(), false);
    const auto pair = [&](std::size_t x, std::size_t y) {
      taken[x] = taken[y] = true;
      const EdgeEnd& a = ends[x];
      const EdgeEnd& b = ends[y];
      links[static_cast<std::size_t>(a.edge)][static_cast<std::size_t>(a.end)] = {b.edge, b.end};
      links[static_cast<std::size_t>(b.edge)][static_cast<std::size_t>(b.end)] = {a.edge, a.end};
    };
    const auto pairs = best_pairing(lines, 2 * node.radius + 2);
    for (const auto& [a, b] : pairs) pair(a, b);
    // Two lines crossing, one of them bending as it crosses: its branches,
    // read a little way off the crossing on either side of the other line,
    // turn by more than a straight line's. Left alone they would end on
    // the other line from both sides; they make one line when they lie on
    // opposite sides of it and turn by no more than 60 degrees.
    if (ends.size() == 4 && pairs.size() == 1) {
      const auto [p, q] = pairs.front();
      std::vector<std::size_t> rest;
      for (std::size_t k = 0; k < 4; ++k) {
        if (k != p && k != q) rest.push_back(k);
      }
      const BranchLine& x = lines[rest[0]];
      const BranchLine& y = lines[rest[1]];
      const Vec2 across = normalized(lines[q].at - lines[p].at);
      const Vec2 centre{node.x, node.y};
      // Each heads for the other, not merely the same way, so that no
      // chord is drawn across a ring of crossings round a hole.
      const Vec2 chord = normalized(y.at - x.at);
      const bool facing = -dot(x.direction, chord) >= kBendingCrossingCosine && dot(y.direction, chord) >= kBendingCrossingCosine;
      if (ends[rest[0]].edge != ends[rest[1]].edge && cross(across, x.at - centre) * cross(across, y.at - centre) < 0 &&
          -dot(x.direction, y.direction) >= kBendingCrossingCosine && facing && !crowded(graph, id))
        pair(rest[0], rest[1]);
    }
    // A line that loops and crosses itself (a cursive l) meets the node
    // four times: in, round the loop and out. A small loop bends too fast
    // for its ends to look straight, but the line runs through all the same.
    if (ends.size() == 4 && std::count(taken.begin(), taken.end(), true) < 4) {
      std::vector<std::size_t> loop, other;
      for (std::size_t k = 0; k < 4; ++k) {
        const bool is_loop = std::count_if(ends.begin(), ends.end(), [&](const EdgeEnd& x) { return x.edge == ends[k].edge; }) == 2;
        (is_loop ? loop : other).push_back(k);
      }
      if (loop.size() == 2 && other.size() == 2) {
        for (std::size_t k = 0; k < 4; ++k) {
          if (taken[k]) links[static_cast<std::size_t>(ends[k].edge)][static_cast<std::size_t>(ends[k].end)] = {};
        }
        std::fill(taken.begin(), taken.end(), false);
        const auto straight = [&](std::size_t x, std::size_t y) { return -dot(directions[x], directions[y]); };
        const bool swap = straight(other[0], loop[1]) + straight(other[1], loop[0]) >
                          straight(other[0], loop[0]) + straight(other[1], loop[1]);
        pair(other[0], loop[swap ? 1 : 0]);
        pair(other[1], loop[swap ? 0 : 1]);
      }
    }
  }
  return links;
}

int node_at(const SkeletonEdge& edge, int end) { return end == 0 ? edge.from : edge.to; }

// Follows paired edges from one end of `edge` (entered at `end`) until a
// chain end or the start again.
Chain follow_chain(const SkeletonGraph& graph, const std::vector<std::array<EndLink, 2>>& links, int edge, int end,
                   std::vector<bool>& used) {
  Chain chain;
  chain.start_node = node_at(graph.edges[static_cast<std::size_t>(edge)], end);
  int e = edge;
  int entered = end;
  for (;;) {
    used[static_cast<std::size_t>(e)] = true;
    chain.steps.emplace_back(e, entered == 0);
    const int exit = 1 - entered;
    const EndLink& link = links[static_cast<std::size_t>(e)][static_cast<std::size_t>(exit)];
    chain.end_node = node_at(graph.edges[static_cast<std::size_t>(e)], exit);
    if (link.partner_edge < 0) return chain;
    if (used[static_cast<std::size_t>(link.partner_edge)]) {
      chain.closed = link.partner_edge == edge && link.partner_end == end;
      return chain;
    }
    e = link.partner_edge;
    entered = link.partner_end;
  }
}

std::vector<Chain> chains_of(const SkeletonGraph& graph, const std::vector<std::array<EndLink, 2>>& links) {
  std::vector<Chain> chains;
  std::vector<bool> used(graph.edges.size(), false);
  // Chains that end somewhere first, then the loops that are left.
  for (std::size_t e = 0; e < graph.edges.size(); ++e) {
    const SkeletonEdge& edge = graph.edges[e];
    if (edge.removed || used[e]) continue;
    for (int end = 0; end < 2; ++end) {
      if (used[e]) break;
      if (node_at(edge, end) < 0 || links[e][static_cast<std::size_t>(end)].partner_edge >= 0) continue;
      chains.push_back(follow_chain(graph, links, static_cast<int>(e), end, used));
    }
  }
  for (std::size_t e = 0; e < graph.edges.size(); ++e) {
    if (graph.edges[e].removed || used[e]) continue;
    Chain chain = follow_chain(graph, links, static_cast<int>(e), 0, used);
    chain.closed = true;
    chains.push_back(std::move(chain));
  }
  return chains;
}

bool touches_region(const InkGrid& grid, const std::vector<std::uint8_t>* regions, const SkeletonNode& node) {
  if (!regions || regions->empty()) return false;
  const std::ptrdiff_t s = grid.stride();
  for (const std::size_t c : node.cells) {
    for (const std::ptrdiff_t d : {std::ptrdiff_t{1}, std::ptrdiff_t{-1}, s, -s, s + 1, s - 1, -s + 1, -s - 1}) {
      if ((*regions)[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c) + d)]) return true;
    }
  }
  return false;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The chain's cells centred on the ink; cells inside the junctions it
// passes through, and sections across other ink, are left out.
ChainPoints centre_chain_points(const InkGrid& grid, const SkeletonGraph& graph, const Chain& chain,
                                const StrokeFitting& fitting, double limit) {
  ChainPoints result;
  result.closed = chain.closed;
  std::vector<Vec2> cells;
  for (std::size_t k = 0; k < chain.steps.size(); ++k) {
    const auto [e, forward] = chain.steps[k];
    const SkeletonEdge& edge = graph.edges[static_cast<std::size_t>(e)];
    const int first_node = forward ? edge.from : edge.to;
    const int last_node = forward ? edge.to : edge.from;
    for (const std::size_t cell : oriented_cells(graph, e, forward)) {
      const Vec2 p = cell_centre(grid, cell);
      bool in_junction = false;
      for (const int n : {first_node, last_node}) {
        if (n < 0) continue;
        const SkeletonNode& node = graph.nodes[static_cast<std::size_t>(n)];
        if (node.edges.size() >= 3 && distance(p, {node.x, node.y}) < node.reach + 0.5) in_junction = true;
      }
      if (in_junction) continue;
      if (!cells.empty() && distance(cells.back(), p) < 1e-9) continue;
      cells.push_back(p);
    }
  }
  const auto& first_edge = graph.edges[static_cast<std::size_t>(chain.steps.front().first)];
  const auto& last_edge = graph.edges[static_cast<std::size_t>(chain.steps.back().first)];
  const std::size_t first_cell = chain.steps.front().second ? first_edge.cells.front() : first_edge.cells.back();
  const std::size_t last_cell = chain.steps.back().second ? last_edge.cells.back() : last_edge.cells.front();
  result.raw_ends = {cell_centre(grid, first_cell), cell_centre(grid, last_cell)};
  if (cells.empty()) cells = {result.raw_ends[0], result.raw_ends[1]};
  if (chain.closed && cells.size() > 1 && distance(cells.front(), cells.back()) < 1e-9) cells.pop_back();

  result.points = centre_chain(grid, cells, limit);
  std::vector<double> widths;
  for (const CentredPoint& p : result.points) {
    if (p.reliable) widths.push_back(p.width);
  }
  result.width = widths.empty() ? 1.0 : median(widths);
  for (CentredPoint& p : result.points) {
    const double excess = p.width - result.width;
    if (excess > (kCrossingWidth - 1) * result.width + 2 ||
        (excess > (kLopsidedWidth - 1) * result.width + 1 && p.offset > 0.25 * result.width + 0.5))
      p.reliable = false;
  }
  if (!chain.closed) {
    for (int side = 0; side < 2; ++side) {
      const int n = side == 0 ? chain.start_node : chain.end_node;
      result.nodes[static_cast<std::size_t>(side)] = n;
      if (n < 0) continue;
      const SkeletonNode& node = graph.nodes[static_cast<std::size_t>(n)];
      EndKind kind = node.edges.size() >= 3 ? EndKind::kJunction : EndKind::kFree;
      if (kind == EndKind::kFree && touches_region(grid, fitting.regions, node)) kind = EndKind::kRegion;
      result.kinds[static_cast<std::size_t>(side)] = kind;
    }
  }
  return result;
}

// The reliable points of a chain, with the raw cells standing in when the
// centring found too few.
std::vector<Vec2> usable_points(const ChainPoints& chain) {
  std::vector<Vec2> points;
  for (const CentredPoint& p : chain.points) {
    if (p.reliable) points.push_back(p.at);
  }
  if (points.size() >= 2 || (chain.closed && points.size() >= 3)) return points;
  points.clear();
  for (const CentredPoint& p : chain.points) points.push_back(p.at);
  return points;
}

// The direction in which the points run out at their end: from the point
// `reach` pixels back along them to the last.
Vec2 outgoing_direction(const std::vector<Vec2>& points, double reach) {
  const Vec2 last = points.back();
  for (std::size_t i = points.size() - 1; i-- > 0;) {
    if (distance(points[i], last) >= reach || i == 0) return normalized(last - points[i]);
  }
  return {0, 0};
}

// The direction of a run of points where it passes nearest `place`:
// between its points `reach` before and after that one.
Vec2 direction_near(const std::vector<Vec2>& points, Vec2 place, double reach) {
  if (points.size() < 2) return {0, 0};
  std::size_t nearest = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (distance(points[i], place) < distance(points[nearest], place)) nearest = i;
  }
  std::size_t before = nearest, after = nearest;
  while (before > 0 && distance(points[before], points[nearest]) < reach) --before;
  while (after + 1 < points.size() && distance(points[after], points[nearest]) < reach) ++after;
  return normalized(points[after] - points[before]);
}

struct PlacedEnd {
  Vec2 at;
  bool placed = false;
};

// A free end: the points near the skeleton's end cell (where a pruned fork
// may have bent it) are dropped, and the end goes on straight to the
// centre of the cap, half a width short of the ink's tip.
PlacedEnd place_free_end(const InkGrid& grid, std::vector<Vec2>& points, Vec2 raw_end, double width, double limit) {
  while (points.size() > 2 && distance(points.back(), raw_end) < 0.5 * width) points.pop_back();
  const Vec2 u = outgoing_direction(points, std::max(2.0, width));
  if (length(u) == 0) return {};
  const double tip = distance_to_edge(grid, points.back(), u, limit);
  return {points.back() + u * std::max(0.0, tip - 0.5 * width), true};
}

// Fits the pieces of `run` between the given corner indexes (ascending,
// inside the run).
void fit_pieces(const std::vector<Vec2>& run, std::vector<std::size_t> corners, double tolerance, Stroke& stroke) {
  corners.push_back(run.size() - 1);
  std::size_t from = 0;
  for (const std::size_t to : corners) {
    if (to <= from) continue;
    const std::vector<Vec2> piece(run.begin() + static_cast<std::ptrdiff_t>(from),
                                  run.begin() + static_cast<std::ptrdiff_t>(to) + 1);
    fit_points(piece, {0, 0}, {0, 0}, tolerance, stroke.segments);
    from = to;
  }
}

void fit_open_run(const InkGrid& grid, const std::vector<Vec2>& run, double width, double tolerance, Stroke& stroke) {
  std::vector<std::size_t> corners;
  const std::vector<Vec2> sharp = sharpen_corners(grid, run, width, &corners);
  stroke.start = {sharp.front().x, sharp.front().y};
  fit_pieces(sharp, corners, tolerance, stroke);
}

// The point of a closed run where it runs straightest: the largest ratio
// of chord to arc over `reach` pixels of the run on either side. No corner
// lies there, so a seam there leaves every corner whole (a corner at the
// seam would show only half its turn to either side).
std::size_t straightest_point(const std::vector<Vec2>& run, double reach) {
  const std::size_t n = run.size();
  double total = 0;
  for (std::size_t i = 0; i < n; ++i) total += distance(run[i], run[(i + 1) % n]);
  const double half = std::min(reach, total / 4);
  std::size_t best = 0;
  double best_ratio = -1;
  for (std::size_t i = 0; i < n; ++i) {
    double along = 0;
    std::size_t a = i, b = i;
    for (double back = 0; back < half && along < total / 2;) {
      const std::size_t prev = (a + n - 1) % n;
      back += distance(run[prev], run[a]);
      a = prev;
      along = back;
    }
    for (double ahead = 0; ahead < half && ahead < total / 2;) {
      const std::size_t next = (b + 1) % n;
      ahead += distance(run[b], run[next]);
      along += distance(run[b], run[next]);
      b = next;
    }
    const double ratio = along > 0 ? distance(run[a], run[b]) / along : 0;
    if (ratio > best_ratio + 1e-12) {
      best_ratio = ratio;
      best = i;
    }
  }
  return best;
}

// A loop with corners starts and ends at one of them; one without is
// fitted with a single tangent across its seam.
void fit_closed_run(const InkGrid& grid, const std::vector<Vec2>& run, double width, double tolerance, Stroke& stroke) {
  // Opened where it runs straightest and closed, so that every corner is
  // seen whole.
  const std::size_t seam = straightest_point(run, std::max(3.0, 2.0 * width));
  std::vector<Vec2> loop(run.begin() + static_cast<std::ptrdiff_t>(seam), run.end());
  loop.insert(loop.end(), run.begin(), run.begin() + static_cast<std::ptrdiff_t>(seam));
  loop.push_back(loop.front());
  std::vector<std::size_t> corners;
  std::vector<Vec2> sharp = sharpen_corners(grid, loop, width, &corners);
  if (corners.empty()) {
    const Vec2 seam = normalized(loop[1] - loop[loop.size() - 2]);
    stroke.start = {loop.front().x, loop.front().y};
    fit_points(loop, seam, seam * -1.0, tolerance, stroke.segments);
    return;
  }
  sharp.pop_back();
  const std::size_t m = sharp.size();
  const std::size_t first = corners.front();
  std::rotate(sharp.begin(), sharp.begin() + static_cast<std::ptrdiff_t>(first), sharp.end());
  sharp.push_back(sharp.front());
  std::vector<std::size_t> inner;
  for (std::size_t k = 1; k < corners.size(); ++k) inner.push_back((corners[k] + m - first) % m);
  stroke.start = {sharp.front().x, sharp.front().y};
  fit_pieces(sharp, inner, tolerance, stroke);
}

}  // namespace

std::vector<Stroke> strokes_from_graph(const InkGrid& grid, const SkeletonGraph& graph,
                                       const StrokeFitting& fitting) {
  std::vector<Stroke> strokes;
  const std::vector<std::array<EndLink, 2>> links = pair_branches(grid, graph);
  const std::vector<Chain> chains = chains_of(graph, links);
  double widest = 1;
  for (const SkeletonNode& node : graph.nodes) widest = std::max(widest, node.radius);
  const double limit = 4 * widest + 4;

  std::vector<ChainPoints> centred;
  centred.reserve(chains.size());
  for (const Chain& chain : chains) centred.push_back(centre_chain_points(grid, graph, chain, fitting, limit));

  // Which chain runs straight through each junction, for the branches that
  // end on it.
  std::vector<int> through_chain(graph.nodes.size(), -1);
  for (std::size_t c = 0; c < chains.size(); ++c) {
    for (std::size_t k = 0; k + 1 < chains[c].steps.size(); ++k) {
      const auto [e, forward] = chains[c].steps[k];
      const SkeletonEdge& edge = graph.edges[static_cast<std::size_t>(e)];
      const int n = forward ? edge.to : edge.from;
      if (n >= 0 && through_chain[static_cast<std::size_t>(n)] < 0) through_chain[static_cast<std::size_t>(n)] = static_cast<int>(c);
    }
  }

  // The usable points of every chain, and for each end its outgoing line.
  std::vector<std::vector<Vec2>> points(chains.size());
  for (std::size_t c = 0; c < chains.size(); ++c) points[c] = usable_points(centred[c]);

  // Branches that end at a junction without a through line (a Y) meet where
  // their lines come closest together: the least-squares intersection.
  struct Meeting {
    double a = 0, b = 0, c = 0, rx = 0, ry = 0;
    int count = 0;
    std::vector<Vec2> froms;  // where each branch's points end
  };
  std::vector<Meeting> meetings(graph.nodes.size());
  const auto end_line = [&](std::size_t c, int side, Vec2* from, Vec2* u) {
    std::vector<Vec2> run = points[c];
    if (side == 0) std::reverse(run.begin(), run.end());
    *from = run.back();
    *u = outgoing_direction(run, std::max(4.0, 2 * centred[c].width + 2));
  };
  for (std::size_t c = 0; c < chains.size(); ++c) {
    for (int side = 0; side < 2; ++side) {
      const ChainPoints& cp = centred[c];
      if (cp.closed || cp.kinds[static_cast<std::size_t>(side)] != EndKind::kJunction) continue;
      const int n = cp.nodes[static_cast<std::size_t>(side)];
      if (through_chain[static_cast<std::size_t>(n)] >= 0) continue;
      Vec2 from, u;
      end_line(c, side, &from, &u);
      if (length(u) == 0) continue;
      // Distance to the line squared = |(X - from) x u|^2; normal equations.
      const Vec2 nrm = perpendicular(u);
      Meeting& m = meetings[static_cast<std::size_t>(n)];
      m.a += nrm.x * nrm.x;
      m.b += nrm.x * nrm.y;
      m.c += nrm.y * nrm.y;
      const double k = dot(nrm, from);
      m.rx += nrm.x * k;
      m.ry += nrm.y * k;
      ++m.count;
      m.froms.push_back(from);
    }
  }

  for (std::size_t c = 0; c < chains.size(); ++c) {
    ChainPoints& cp = centred[c];
    std::vector<Vec2> run = points[c];
    if (run.empty()) continue;
    const double width = std::max(cp.width, 1.0);
    if (fitting.regions && !cp.closed) {
      const bool from_region = cp.kinds[0] == EndKind::kRegion || cp.kinds[1] == EndKind::kRegion;
      double run_length = 0;
      for (std::size_t i = 1; i < run.size(); ++i) run_length += distance(run[i], run[i - 1]);
      if (from_region && run_length < fitting.shortest_region_branch) continue;
    }
    Stroke stroke;
    stroke.width = width;
    stroke.closed = cp.closed;
    if (cp.closed) {
      if (run.size() < 3) continue;
      fit_closed_run(grid, run, width, fitting.tolerance, stroke);
      strokes.push_back(std::move(stroke));
      continue;
    }
    for (int side = 0; side < 2; ++side) {
      // Work on the end at the back of `run`.
      std::reverse(run.begin(), run.end());
      const int end_side = side == 0 ? 0 : 1;
      const EndKind kind = cp.kinds[static_cast<std::size_t>(end_side)];
      const Vec2 raw = cp.raw_ends[static_cast<std::size_t>(end_side)];
      PlacedEnd end;
      if (kind == EndKind::kFree) {
        end = place_free_end(grid, run, raw, width, limit);
      } else if (kind == EndKind::kRegion) {
        const Vec2 u = outgoing_direction(run, std::max(2.0, width));
        end = {run.back() + u * (0.5 * width), length(u) > 0};
      } else {
        const int n = cp.nodes[static_cast<std::size_t>(end_side)];
        const SkeletonNode& node = graph.nodes[static_cast<std::size_t>(n)];
        const int through = through_chain[static_cast<std::size_t>(n)];
        const Vec2 u = outgoing_direction(run, std::max(4.0, 2 * width + 2));
        if (through >= 0 && static_cast<std::size_t>(through) != c && length(u) > 0) {
          // Across the through line to its far edge, then back by half its
          // width measured along this branch's direction.
          const Vec2 centre{node.x, node.y};
          const double reach = distance(run.back(), centre) + 4 * node.reach + width + 4;
          const double far = distance_to_edge(grid, run.back(), u, reach);
          const Vec2 along = direction_near(points[static_cast<std::size_t>(through)], centre,
                                            2 * centred[static_cast<std::size_t>(through)].width + 2);
          const double sine = std::fabs(cross(u, along));
          const double back = 0.5 * centred[static_cast<std::size_t>(through)].width / std::max(sine, 0.5);
          end = {run.back() + u * std::max(0.0, far - back), true};
        } else {
          const Meeting& m = meetings[static_cast<std::size_t>(n)];
          const double det = m.a * m.c - m.b * m.b;
          Vec2 meet{node.x, node.y};
          if (m.count >= 2 && std::fabs(det) > 1e-3) {
            const Vec2 solved{(m.rx * m.c - m.ry * m.b) / det, (m.a * m.ry - m.b * m.rx) / det};
            // Near the junction; or further, where every branch runs on
            // straight to it over ink: lines that meet at a narrow point (an
            // arrow's head), whose shared ink the skeleton leaves short.
            const auto on_ink_to = [&](Vec2 from) {
              const double span = distance(from, solved);
              for (double t = 0; t < span; t += 0.5) {
                if (ink_level(grid, from + normalized(solved - from) * t) < 0.5) return false;
              }
              return true;
            };
            if (distance(solved, meet) < 2 * node.radius + 2 ||
                std::all_of(m.froms.begin(), m.froms.end(), on_ink_to))
              meet = solved;
          }
          end = {meet, true};
        }
      }
      if (end.placed && distance(end.at, run.back()) > 1e-6) run.push_back(end.at);
    }
    // After the two turns the run is in its original order again.
    stroke.start = {run.front().x, run.front().y};
    if (run.size() == 1) {
      stroke.segments.push_back({StrokeSegmentKind::kLine, {0, 0}, {0, 0}, stroke.start});
    } else {
      fit_open_run(grid, run, width, fitting.tolerance, stroke);
    }
    strokes.push_back(std::move(stroke));
  }

  // Dots: single skeleton cells with no edge.
  for (const SkeletonNode& node : graph.nodes) {
    if (node.removed || !node.edges.empty()) continue;
    const Vec2 c{node.x, node.y};
    const double right = distance_to_edge(grid, c, {1, 0}, limit);
    const double left = distance_to_edge(grid, c, {-1, 0}, limit);
    const double up = distance_to_edge(grid, c, {0, 1}, limit);
    const double down = distance_to_edge(grid, c, {0, -1}, limit);
    Stroke dot;
    const Vec2 centre{c.x + 0.5 * (right - left), c.y + 0.5 * (up - down)};
    dot.start = {centre.x, centre.y};
    dot.segments.push_back({StrokeSegmentKind::kLine, {0, 0}, {0, 0}, dot.start});
    dot.width = 0.5 * (right + left + up + down);
    strokes.push_back(std::move(dot));
  }
  return strokes;
}
