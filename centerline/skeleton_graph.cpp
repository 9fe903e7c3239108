#include "centerline/skeleton_graph.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "centerline/thinning.h"

namespace {

std::ptrdiff_t neighbour_offset(int k, int stride) {
  return kNeighbourDx[k] + static_cast<std::ptrdiff_t>(kNeighbourDy[k]) * stride;
}

void place_node(const InkGrid& grid, const SquaredDistances& squared_distance, SkeletonNode& node) {
  double sx = 0, sy = 0;
  std::uint16_t widest = 0;
  for (const std::size_t c : node.cells) {
    sx += grid.x_of(c) + 0.5;
    sy += grid.y_of(c) + 0.5;
    widest = std::max(widest, squared_distance[c]);
  }
  node.x = sx / static_cast<double>(node.cells.size());
  node.y = sy / static_cast<double>(node.cells.size());
  node.radius = std::sqrt(static_cast<double>(widest));
  node.reach = node.radius;
}

void remove_edge_from_node(SkeletonGraph& graph, int node, int edge) {
  if (node < 0) return;
  std::vector<int>& edges = graph.nodes[static_cast<std::size_t>(node)].edges;
  const auto at = std::find(edges.begin(), edges.end(), edge);
  if (at != edges.end()) edges.erase(at);
}

void remove_edge(SkeletonGraph& graph, int e) {
  SkeletonEdge& edge = graph.edges[static_cast<std::size_t>(e)];
  edge.removed = true;
  remove_edge_from_node(graph, edge.from, e);
  remove_edge_from_node(graph, edge.to, e);
}

}  // namespace

std::vector<EdgeEnd> ends_at(const SkeletonGraph& graph, int node) {
  std::vector<EdgeEnd> ends;
  for (const int e : graph.nodes[static_cast<std::size_t>(node)].edges) {
    const SkeletonEdge& edge = graph.edges[static_cast<std::size_t>(e)];
    const bool seen = std::any_of(ends.begin(), ends.end(), [&](const EdgeEnd& x) { return x.edge == e; });
    ends.push_back({e, seen || edge.from != node ? 1 : 0});
  }
  return ends;
}

std::vector<std::size_t> oriented_cells(const SkeletonGraph& graph, int edge, bool forward) {
  std::vector<std::size_t> cells = graph.edges[static_cast<std::size_t>(edge)].cells;
  if (!forward) std::reverse(cells.begin(), cells.end());
  return cells;
}

BranchLine branch_line(const InkGrid& grid, const SkeletonGraph& graph, const SkeletonNode& node, EdgeEnd end) {
  const std::vector<std::size_t> cells = oriented_cells(graph, end.edge, end.end == 0);
  const Vec2 centre{node.x, node.y};
  const double near = node.reach + 0.5;
  const double far = near + std::max(3.0, 2.5 * node.radius);
  const SkeletonEdge& edge = graph.edges[static_cast<std::size_t>(end.edge)];
  // A small loop back to the node (a curl) would be read on its far side,
  // where it runs the other way: it is read on its first quarter only.
  double quarter = 1e300;
  if (edge.from == edge.to && 0.25 * edge_length(grid, edge) > near) quarter = 0.25 * edge_length(grid, edge);
  Vec2 first{}, last{};
  bool found = false;
  double along = 0;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const Vec2 p = cell_centre(grid, cells[k]);
    if (k > 0) along += distance(p, cell_centre(grid, cells[k - 1]));
    if (along > quarter) {
      if (!found) return {p, normalized(p - centre)};
      break;
    }
    const double d = distance(p, centre);
    if (d < near) continue;
    if (!found) first = p;
    found = true;
    last = p;
    if (d > far) break;
  }
  if (!found) return {cell_centre(grid, cells.back()), normalized(cell_centre(grid, cells.back()) - centre)};
  const Vec2 direction = normalized(last - first);
  return {first, length(direction) > 0 ? direction : normalized(last - centre)};
}

Vec2 branch_direction(const InkGrid& grid, const SkeletonGraph& graph, const SkeletonNode& node, EdgeEnd end) {
  return branch_line(grid, graph, node, end).direction;
}

double edge_length(const InkGrid& grid, const SkeletonEdge& edge) {
  double length = 0;
  for (std::size_t i = 1; i < edge.cells.size(); ++i) {
    const double dx = grid.x_of(edge.cells[i]) - grid.x_of(edge.cells[i - 1]);
    const double dy = grid.y_of(edge.cells[i]) - grid.y_of(edge.cells[i - 1]);
    length += std::sqrt(dx * dx + dy * dy);
  }
  return length;
}

int live_degree(const SkeletonGraph& graph, int node) {
  return static_cast<int>(graph.nodes[static_cast<std::size_t>(node)].edges.size());
}

SkeletonGraph skeleton_graph(const InkGrid& grid, std::vector<std::uint8_t> skeleton,
                             const SquaredDistances& squared_distance) {
  SkeletonGraph graph;
  const int stride = grid.stride();
  // Cells with two skeleton neighbours lie on edges; all others are nodes,
  // and touching junction cells form one node. Nodes are few, so they are
  // looked up in a map rather than a second array of every cell; edge cells
  // are marked walked in the skeleton itself.
  constexpr std::uint8_t kWalked = 2;
  const auto degree = [&](std::size_t i) { return __builtin_popcount(neighbour_mask(skeleton, i, stride)); };
  std::unordered_map<std::size_t, int> node_cells;
  const auto node_of = [&](std::size_t i) {
    const auto found = node_cells.find(i);
    return found == node_cells.end() ? -1 : found->second;
  };
  for (std::size_t i = 0; i < skeleton.size(); ++i) {
    if (!skeleton[i] || degree(i) == 2 || node_of(i) >= 0) continue;
    const int id = static_cast<int>(graph.nodes.size());
    graph.nodes.emplace_back();
    SkeletonNode& node = graph.nodes.back();
    node.cells.push_back(i);
    node_cells[i] = id;
    if (degree(i) >= 3) {
      for (std::size_t k = 0; k < node.cells.size(); ++k) {
        for (int n = 0; n < 8; ++n) {
          const std::size_t j = node.cells[k] + static_cast<std::size_t>(neighbour_offset(n, stride));
          if (skeleton[j] && degree(j) >= 3 && node_of(j) < 0) {
            node_cells[j] = id;
            node.cells.push_back(j);
          }
        }
      }
    }
    place_node(grid, squared_distance, node);
  }

  const auto add_edge = [&](SkeletonEdge edge) {
    const int id = static_cast<int>(graph.edges.size());
    if (edge.from >= 0) graph.nodes[static_cast<std::size_t>(edge.from)].edges.push_back(id);
    if (edge.to >= 0) graph.nodes[static_cast<std::size_t>(edge.to)].edges.push_back(id);
    graph.edges.push_back(std::move(edge));
  };
  // From a node cell through its path neighbour to the next node.
  const auto walk = [&](std::size_t start, std::size_t first) {
    SkeletonEdge edge;
    edge.from = node_of(start);
    edge.cells = {start, first};
    std::size_t previous = start;
    std::size_t current = first;
    while (node_of(current) < 0) {
      skeleton[current] |= kWalked;
      std::size_t next = current;
      for (int n = 0; n < 8; ++n) {
        const std::size_t j = current + static_cast<std::size_t>(neighbour_offset(n, stride));
        if (skeleton[j] && j != previous && !(node_of(j) < 0 && (skeleton[j] & kWalked))) {
          next = j;
          break;
        }
      }
      if (next == current) break;  // cannot happen on a thinned skeleton
      edge.cells.push_back(next);
      previous = current;
      current = next;
    }
    edge.to = node_of(current);
    add_edge(std::move(edge));
  };
  std::vector<std::pair<int, int>> direct_pairs;
  for (std::size_t id = 0; id < graph.nodes.size(); ++id) {
    const std::vector<std::size_t> cells = graph.nodes[id].cells;
    for (const std::size_t c : cells) {
      for (int n = 0; n < 8; ++n) {
        const std::size_t j = c + static_cast<std::size_t>(neighbour_offset(n, stride));
        const int other = skeleton[j] ? node_of(j) : -2;
        if (other == -2 || other == static_cast<int>(id)) continue;
        if (other < 0) {
          if (!(skeleton[j] & kWalked)) walk(c, j);
          continue;
        }
        // Two nodes that touch: one edge of two cells between them.
        const std::pair<int, int> pair{static_cast<int>(id), other};
        if (pair.first > pair.second) continue;
        if (std::find(direct_pairs.begin(), direct_pairs.end(), pair) != direct_pairs.end()) continue;
        direct_pairs.push_back(pair);
        SkeletonEdge edge;
        edge.from = pair.first;
        edge.to = pair.second;
        edge.cells = {c, j};
        add_edge(std::move(edge));
      }
    }
  }
  // What is left are loops without a node: a circle.
  for (std::size_t i = 0; i < skeleton.size(); ++i) {
    if (!skeleton[i] || (skeleton[i] & kWalked) || node_of(i) >= 0) continue;
    SkeletonEdge loop;
    std::size_t previous = i;
    std::size_t current = i;
    do {
      skeleton[current] |= kWalked;
      loop.cells.push_back(current);
      std::size_t next = current;
      for (int n = 0; n < 8; ++n) {
        const std::size_t j = current + static_cast<std::size_t>(neighbour_offset(n, stride));
        if (skeleton[j] && j != previous && (!(skeleton[j] & kWalked) || (j == i && loop.cells.size() > 2))) {
          next = j;
          break;
        }
      }
      previous = current;
      current = next;
    } while (current != i && current != previous);
    loop.cells.push_back(i);
    add_edge(std::move(loop));
  }
  return graph;
}

void dissolve_two_way_nodes(SkeletonGraph& graph) {
  for (std::size_t id = 0; id < graph.nodes.size(); ++id) {
    SkeletonNode& node = graph.nodes[id];
    const int n = static_cast<int>(id);
    if (node.removed || node.edges.size() != 2) continue;
    const int a = node.edges[0];
    const int b = node.edges[1];
    if (a == b) {
      // A loop through a node of its own: a loop without nodes.
      SkeletonEdge& loop = graph.edges[static_cast<std::size_t>(a)];
      loop.from = loop.to = -1;
      node.edges.clear();
      node.removed = true;
      continue;
    }
    SkeletonEdge first = graph.edges[static_cast<std::size_t>(a)];
    SkeletonEdge second = graph.edges[static_cast<std::size_t>(b)];
    if (first.to != n) {
      std::reverse(first.cells.begin(), first.cells.end());
      std::swap(first.from, first.to);
    }
    if (second.from != n) {
      std::reverse(second.cells.begin(), second.cells.end());
      std::swap(second.from, second.to);
    }
    remove_edge(graph, a);
    remove_edge(graph, b);
    SkeletonEdge joined;
    joined.from = first.from;
    joined.to = second.to;
    joined.cells = std::move(first.cells);
    const bool shared = !second.cells.empty() && second.cells.front() == joined.cells.back();
    joined.cells.insert(joined.cells.end(), second.cells.begin() + (shared ? 1 : 0), second.cells.end());
    node.removed = true;
    const int e = static_cast<int>(graph.edges.size());
    graph.edges.push_back(std::move(joined));
    SkeletonEdge& added = graph.edges.back();
    if (added.from == n) added.from = -1;
    if (added.to == n) added.to = -1;
    if (added.from >= 0) graph.nodes[static_cast<std::size_t>(added.from)].edges.push_back(e);
    if (added.to >= 0) graph.nodes[static_cast<std::size_t>(added.to)].edges.push_back(e);
    // Both ends on one other node: the node now has this edge twice, which
    // is right for a loop through it.
  }
}

void prune_spurs(const InkGrid& grid, SkeletonGraph& graph, double spur_widths) {
  for (bool pruned = true; pruned;) {
    pruned = false;
    struct Spur {
      double length;
      int edge;
      int junction;
    };
    std::vector<Spur> spurs;
    for (std::size_t e = 0; e < graph.edges.size(); ++e) {
      const SkeletonEdge& edge = graph.edges[e];
      if (edge.removed || edge.from < 0 || edge.to < 0 || edge.from == edge.to) continue;
      const int from_degree = live_degree(graph, edge.from);
      const int to_degree = live_degree(graph, edge.to);
      int junction = -1;
      if (from_degree == 1 && to_degree >= 3) junction = edge.to;
      if (to_degree == 1 && from_degree >= 3) junction = edge.from;
      if (junction < 0) continue;
      const double radius = graph.nodes[static_cast<std::size_t>(junction)].radius;
      const double length = edge_length(grid, edge);
      // How far the branch reaches beyond the edge of the line it leaves,
      // against that line's width.
      if (length - radius < spur_widths * std::max(2 * radius, 1.0)) spurs.push_back({length, static_cast<int>(e), junction});
    }
    std::sort(spurs.begin(), spurs.end(), [](const Spur& a, const Spur& b) { return a.length < b.length; });
    for (const Spur& spur : spurs) {
      if (live_degree(graph, spur.junction) < 3) continue;
      const SkeletonEdge& edge = graph.edges[static_cast<std::size_t>(spur.edge)];
      const int end = edge.from == spur.junction ? edge.to : edge.from;
      remove_edge(graph, spur.edge);
      graph.nodes[static_cast<std::size_t>(end)].removed = true;
      pruned = true;
    }
    dissolve_two_way_nodes(graph);
  }
}

namespace {

// Whether the two branches of a three-way junction other than `edge` run
// straight through it.
bool others_run_through(const InkGrid& grid, const SkeletonGraph& graph, int node, int edge) {
  std::vector<Vec2> directions;
  for (const EdgeEnd& end : ends_at(graph, node)) {
    if (end.edge != edge) directions.push_back(branch_direction(grid, graph, graph.nodes[static_cast<std::size_t>(node)], end));
  }
  return directions.size() == 2 && -dot(directions[0], directions[1]) >= kContinuationCosine;
}

// Joins the two edges left at `node`, a crossing line's junction that a
// shared tip was cut from, into one. Around the junction the skeleton bent
// towards the tip; there the line is drawn straight across instead, from
// where it enters the junction's reach to where it leaves it.
void join_straight_through(const InkGrid& grid, SkeletonGraph& graph, int node) {
  const SkeletonNode& junction = graph.nodes[static_cast<std::size_t>(node)];
  const std::vector<EdgeEnd> ends = ends_at(graph, node);
  if (ends.size() != 2 || ends[0].edge == ends[1].edge) return;
  const Vec2 centre{junction.x, junction.y};
  // Each edge's cells from its far end towards the junction, up to where
  // the junction's reach begins.
  std::array<std::vector<std::size_t>, 2> sides;
  std::array<int, 2> far_nodes{};
  for (int k = 0; k < 2; ++k) {
    const SkeletonEdge& edge = graph.edges[static_cast<std::size_t>(ends[k].edge)];
    std::vector<std::size_t> cells = oriented_cells(graph, ends[k].edge, ends[k].end == 1);
    while (cells.size() > 1 && distance(cell_centre(grid, cells.back()), centre) < junction.reach + 0.5) cells.pop_back();
    sides[k] = std::move(cells);
    far_nodes[k] = ends[k].end == 0 ? edge.to : edge.from;
  }
  SkeletonEdge joined;
  joined.from = far_nodes[0];
  joined.to = far_nodes[1];
  joined.cells = sides[0];
  const std::size_t a = sides[0].back(), b = sides[1].back();
  const int dx = grid.x_of(b) - grid.x_of(a), dy = grid.y_of(b) - grid.y_of(a);
  const int steps = std::max(std::abs(dx), std::abs(dy));
  for (int i = 1; i < steps; ++i) {
    joined.cells.push_back(grid.cell(grid.x_of(a) + static_cast<int>(std::lround(static_cast<double>(dx) * i / steps)),
                                     grid.y_of(a) + static_cast<int>(std::lround(static_cast<double>(dy) * i / steps))));
  }
  joined.cells.insert(joined.cells.end(), sides[1].rbegin(), sides[1].rend());
  remove_edge(graph, ends[0].edge);
  remove_edge(graph, ends[1].edge);
  graph.nodes[static_cast<std::size_t>(node)].removed = true;
  const int e = static_cast<int>(graph.edges.size());
  if (joined.from >= 0) graph.nodes[static_cast<std::size_t>(joined.from)].edges.push_back(e);
  if (joined.to >= 0) graph.nodes[static_cast<std::size_t>(joined.to)].edges.push_back(e);
  graph.edges.push_back(std::move(joined));
}

// Hands node `gone`'s cells and edges to node `keep` and removes it; the
// caller places `keep`.
void absorb_node(SkeletonGraph& graph, int keep, int gone) {
  SkeletonNode& into = graph.nodes[static_cast<std::size_t>(keep)];
  SkeletonNode& from = graph.nodes[static_cast<std::size_t>(gone)];
  into.cells.insert(into.cells.end(), from.cells.begin(), from.cells.end());
  for (const int moved : from.edges) {
    SkeletonEdge& other = graph.edges[static_cast<std::size_t>(moved)];
    if (other.from == gone) other.from = keep;
    if (other.to == gone) other.to = keep;
    into.edges.push_back(moved);
  }
  from.edges.clear();
  from.removed = true;
}

}  // namespace

void cut_shared_tips(const InkGrid& grid, SkeletonGraph& graph) {
  for (std::size_t id = 0; id < graph.nodes.size(); ++id) {
    const SkeletonNode& node = graph.nodes[id];
    if (node.removed || node.edges.size() != 3) continue;
    const std::vector<EdgeEnd> ends = ends_at(graph, static_cast<int>(id));
    for (std::size_t k = 0; k < 3; ++k) {
      const SkeletonEdge& stem = graph.edges[static_cast<std::size_t>(ends[k].edge)];
      const int tip = ends[k].end == 0 ? stem.to : stem.from;
      if (tip < 0 || tip == static_cast<int>(id)) continue;
      // The tip ends freely, or inside a line that crosses it there.
      const bool free_tip = live_degree(graph, tip) == 1;
      if (!free_tip && !(live_degree(graph, tip) == 3 && others_run_through(grid, graph, tip, ends[k].edge))) continue;
      const Vec2 a = branch_direction(grid, graph, node, ends[(k + 1) % 3]);
      const Vec2 b = branch_direction(grid, graph, node, ends[(k + 2) % 3]);
      const Vec2 along = normalized(a + b);
      if (dot(a, b) < 0.5 || length(along) == 0) continue;
      if (-dot(branch_direction(grid, graph, node, ends[k]), along) < kContinuationCosine) continue;
      // Two lines of half the fork's width, at this angle, share ink
      // over half a width over the sine of half the angle from their tip.
      const double half_sine = std::sqrt(std::max(0.0, 0.5 * (1 - dot(a, b))));
      const double merged = 0.5 * node.radius / std::max(half_sine, 0.05);
      if (edge_length(grid, stem) > 1.5 * merged + node.radius + 2) continue;
      remove_edge(graph, ends[k].edge);
      if (free_tip) {
        graph.nodes[static_cast<std::size_t>(tip)].removed = true;
      } else {
        join_straight_through(grid, graph, tip);
      }
      break;
    }
  }
  dissolve_two_way_nodes(graph);
}

void merge_close_junctions(const InkGrid& grid, SkeletonGraph& graph) {
  for (std::size_t e = 0; e < graph.edges.size(); ++e) {
    SkeletonEdge& edge = graph.edges[e];
    if (edge.removed || edge.from < 0 || edge.to < 0 || edge.from == edge.to) continue;
    SkeletonNode& a = graph.nodes[static_cast<std::size_t>(edge.from)];
    SkeletonNode& b = graph.nodes[static_cast<std::size_t>(edge.to)];
    if (a.edges.size() < 3 || b.edges.size() < 3) continue;
    const double span = edge_length(grid, edge);
    const double radii = a.radius + b.radius;
    const bool shallow_crossing = a.edges.size() == 3 && b.edges.size() == 3 && span <= 2.5 * radii + 2 &&
                                  !others_run_through(grid, graph, edge.from, static_cast<int>(e)) &&
                                  !others_run_through(grid, graph, edge.to, static_cast<int>(e));
    if (span > radii && !shallow_crossing) continue;
    const double wa = static_cast<double>(a.cells.size());
    const double wb = static_cast<double>(b.cells.size());
    const Vec2 was_a{a.x, a.y};
    const Vec2 was_b{b.x, b.y};
    const Vec2 centre{(a.x * wa + b.x * wb) / (wa + wb), (a.y * wa + b.y * wb) / (wa + wb)};
    const double reach = std::max(distance(centre, was_a) + a.reach, distance(centre, was_b) + b.reach);
    // Merges chain: in a mesh of specks every junction lies close to the
    // next, and unchecked one node would swallow the whole mesh, thousands
    // of pixels across. A junction grows no wider than two single ones
    // joined across the longest span a merge allows.
    if (reach > 2.5 * radii + 2 + std::max(a.radius, b.radius)) continue;
    const int keep = edge.from;
    const int gone = edge.to;
    remove_edge(graph, static_cast<int>(e));
    a.x = centre.x;
    a.y = centre.y;
    a.reach = reach;
    a.radius = std::max(a.radius, b.radius);
    absorb_node(graph, keep, gone);
  }
}

namespace {

// More branches than this are paired straightest first instead of by the
// search over every pairing.
constexpr std::size_t kMostBranchesToSearch = 10;

// A line runs straight across a cluster when the chord from where it
// enters to where it leaves lies within about 20 degrees of its direction
// on either side.
constexpr double kAcrossClusterCosine = 0.94;

}  // namespace

namespace {

// The turn from branch a into branch b against the largest allowed (0 to
// 1), or -1 when b does not continue a.
double pair_turn(const std::vector<BranchLine>& lines, std::size_t a, std::size_t b, double apart, double limit) {
  const Vec2 u = lines[a].direction, v = lines[b].direction;
  const double s = -dot(u, v);
  if (s < kContinuationCosine) return -1;
  // Across a wide cluster, two branches continue one another only if
  // each heads for the other, not merely in the same direction.
  const Vec2 chord = lines[b].at - lines[a].at;
  if (length(chord) > apart) {
    const Vec2 c = normalized(chord);
    if (-dot(u, c) < kContinuationCosine || dot(v, c) < kContinuationCosine) return -1;
  }
  return std::acos(std::min(1.0, s)) / limit;
}

// Upper bounds of the slices of turns in which the many-branch pairing
// gathers its candidates: a junction of noise has thousands of branches
// and millions of candidate pairs, of which the straightest few decide.
constexpr double kTurnSlices[] = {1.0 / 64, 1.0 / 16, 0.25, 1e300};

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> best_pairing(const std::vector<BranchLine>& lines, double apart,
                                                              const PairCheck& stop_unless) {
  const std::size_t n = lines.size();
  const double limit = std::acos(kContinuationCosine);
  std::vector<std::pair<std::size_t, std::size_t>> best, current;
  if (n > kMostBranchesToSearch) {
    // Straightest first: the candidates in order of their turn (then of
    // their branches), gathered a slice of turns at a time so that only the
    // slice is held, each taken when neither branch is yet.
    struct Candidate {
      double turn;
      std::size_t a, b;
    };
    std::vector<Candidate> slice;
    std::vector<bool> taken(n, false);
    double below = -1;
    for (const double upto : kTurnSlices) {
      slice.clear();
      for (std::size_t a = 0; a < n; ++a) {
        if (taken[a]) continue;
        for (std::size_t b = a + 1; b < n; ++b) {
          if (taken[b]) continue;
          const double turn = pair_turn(lines, a, b, apart, limit);
          if (turn > below && turn <= upto) slice.push_back({turn, a, b});
        }
      }
      std::sort(slice.begin(), slice.end(), [](const Candidate& x, const Candidate& y) {
        return x.turn != y.turn ? x.turn < y.turn : x.a != y.a ? x.a < y.a : x.b < y.b;
      });
      for (const Candidate& c : slice) {
        if (taken[c.a] || taken[c.b]) continue;
        taken[c.a] = taken[c.b] = true;
        best.emplace_back(c.a, c.b);
        if (stop_unless && !stop_unless(c.a, c.b)) return best;
      }
      below = upto;
    }
    return best;
  }
  std::vector<std::vector<double>> turn(n, std::vector<double>(n, -1));
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) turn[a][b] = turn[b][a] = pair_turn(lines, a, b, apart, limit);
  }
  // A branch left alone costs more than all the turns of a pairing
  // together, so that the most pairs win first.
  const double alone = static_cast<double>(n);
  double best_cost = 1e300;
  std::vector<bool> taken(n, false);
  const auto search = [&](const auto& self, std::size_t from, double cost) -> void {
    while (from < n && taken[from]) ++from;
    if (from == n) {
      if (cost < best_cost - 1e-12) {
        best_cost = cost;
        best = current;
      }
      return;
    }
    if (cost >= best_cost) return;
    taken[from] = true;
    self(self, from + 1, cost + alone);
    for (std::size_t b = from + 1; b < n; ++b) {
      if (taken[b] || turn[from][b] < 0) continue;
      taken[b] = true;
      current.emplace_back(from, b);
      self(self, from + 1, cost + turn[from][b]);
      current.pop_back();
      taken[b] = false;
    }
    taken[from] = false;
  };
  search(search, 0, 0.0);
  return best;
}

namespace {

// Joins the junctions of each cluster into its first one, at their
// centre, reaching as far as the farthest of them, and drops the `inner`
// edges between them.
void join_clusters(SkeletonGraph& graph, const std::vector<std::vector<int>>& members, const std::vector<bool>& inner) {
  for (std::size_t e = 0; e < graph.edges.size(); ++e) {
    if (inner[e] && !graph.edges[e].removed) remove_edge(graph, static_cast<int>(e));
  }
  for (const std::vector<int>& cluster : members) {
    if (cluster.size() < 2) continue;
    const int keep_id = cluster.front();
    SkeletonNode& keep = graph.nodes[static_cast<std::size_t>(keep_id)];
    double sx = 0, sy = 0, weight = 0, radius = 0;
    for (const int m : cluster) {
      const SkeletonNode& node = graph.nodes[static_cast<std::size_t>(m)];
      const double w = static_cast<double>(node.cells.size());
      sx += node.x * w;
      sy += node.y * w;
      weight += w;
      radius = std::max(radius, node.radius);
    }
    const Vec2 centre{sx / weight, sy / weight};
    double reach = 0;
    for (const int m : cluster) {
      const SkeletonNode& node = graph.nodes[static_cast<std::size_t>(m)];
      reach = std::max(reach, distance(centre, {node.x, node.y}) + node.reach);
    }
    for (const int m : cluster) {
      if (m != keep_id) absorb_node(graph, keep_id, m);
    }
    keep.x = centre.x;
    keep.y = centre.y;
    keep.reach = reach;
    keep.radius = radius;
  }
}

}  // namespace

void merge_junction_clusters(const InkGrid& grid, SkeletonGraph& graph, double span_radii) {
  const std::size_t n = graph.nodes.size();
  std::vector<int> root(n);
  for (std::size_t i = 0; i < n; ++i) root[i] = static_cast<int>(i);
  const auto find = [&](int x) {
    while (root[static_cast<std::size_t>(x)] != x) x = root[static_cast<std::size_t>(x)] = root[static_cast<std::size_t>(root[static_cast<std::size_t>(x)])];
    return x;
  };
  const auto junction = [&](int x) { return x >= 0 && graph.nodes[static_cast<std::size_t>(x)].edges.size() >= 3; };
  const auto short_edge = [&](const SkeletonEdge& edge, double factor) {
    const SkeletonNode& a = graph.nodes[static_cast<std::size_t>(edge.from)];
    const SkeletonNode& b = graph.nodes[static_cast<std::size_t>(edge.to)];
    return edge_length(grid, edge) <= factor * span_radii * (a.radius + b.radius);
  };
  std::vector<bool> inner(graph.edges.size(), false);
  bool any = false;
  for (std::size_t e = 0; e < graph.edges.size(); ++e) {
    const SkeletonEdge& edge = graph.edges[e];
    if (edge.removed || edge.from == edge.to || !junction(edge.from) || !junction(edge.to) || !short_edge(edge, 1)) continue;
    inner[e] = any = true;
    root[static_cast<std::size_t>(find(edge.from))] = find(edge.to);
  }
  if (!any) return;
  // Other edges between two junctions of one cluster, up to twice as long,
  // run round its small holes: its own ink too.
  for (std::size_t e = 0; e < graph.edges.size(); ++e) {
    const SkeletonEdge& edge = graph.edges[e];
    if (edge.removed || inner[e] || edge.from == edge.to || !junction(edge.from) || !junction(edge.to)) continue;
    if (find(edge.from) == find(edge.to) && short_edge(edge, 2)) inner[e] = true;
  }
  std::vector<std::vector<int>> members(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (junction(static_cast<int>(i))) members[static_cast<std::size_t>(find(static_cast<int>(i)))].push_back(static_cast<int>(i));
  }
  std::vector<std::vector<int>> clusters;
  for (std::vector<int>& m : members) {
    if (m.size() >= 2) clusters.push_back(std::move(m));
  }
  // A cluster is taken only where every line through it runs straight
  // across: each branch pairs with one on the far side that it heads for.
  // Elsewhere (curves that share ink, a ring of crossings round a hole)
  // the junctions stay as they are.
  SkeletonGraph trial = graph;
  join_clusters(trial, clusters, inner);
  std::vector<std::vector<int>> taken;
  std::vector<bool> in_taken(n, false);
  for (std::vector<int>& cluster : clusters) {
    const int id = cluster.front();
    const SkeletonNode& node = trial.nodes[static_cast<std::size_t>(id)];
    const std::vector<EdgeEnd> ends = ends_at(trial, id);
    std::vector<BranchLine> lines;
    for (const EdgeEnd& end : ends) lines.push_back(branch_line(grid, trial, node, end));
    const auto runs_across = [&](std::size_t x, std::size_t y) {
      const Vec2 chord = lines[y].at - lines[x].at;
      if (length(chord) < 1e-9) return true;
      const Vec2 c = normalized(chord);
      return !(-dot(lines[x].direction, c) < kAcrossClusterCosine || dot(lines[y].direction, c) < kAcrossClusterCosine);
    };
    // A pair that does not run across settles it: the pairing stops there.
    const auto pairs = best_pairing(lines, 2 * node.radius + 2, runs_across);
    bool straight = pairs.size() == ends.size() / 2;
    if (straight && ends.size() % 2 == 1) {
      // The branch left over must join one that runs through, at a shallow
      // angle: a line merging into another's ink.
      std::vector<bool> paired(ends.size(), false);
      for (const auto& [x, y] : pairs) paired[x] = paired[y] = true;
      const std::size_t alone = static_cast<std::size_t>(std::find(paired.begin(), paired.end(), false) - paired.begin());
      straight = false;
      for (std::size_t k = 0; k < ends.size(); ++k) {
        if (k != alone && -dot(lines[alone].direction, lines[k].direction) >= kContinuationCosine) straight = true;
      }
    }
    for (const auto& [x, y] : pairs) {
      if (!runs_across(x, y)) straight = false;
    }
    if (!straight) continue;
    for (const int m : cluster) in_taken[static_cast<std::size_t>(m)] = true;
    taken.push_back(std::move(cluster));
  }
  for (std::size_t e = 0; e < graph.edges.size(); ++e) {
    if (inner[e] && !in_taken[static_cast<std::size_t>(graph.edges[e].from)]) inner[e] = false;
  }
  join_clusters(graph, taken, inner);
}
