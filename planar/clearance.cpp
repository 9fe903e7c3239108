#include "planar/clearance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "trace/curve_chords.h"

namespace {

using Index = std::size_t;

// Pieces are sorted into square cells of this many pixels, each piece into
// every cell its box (grown by half the clearance) reaches.
constexpr double kCellSize = 1.5;

struct Point {
  float x = 0;
  float y = 0;
};

struct FlatChain {
  std::int32_t chain = 0;  // in the graph
  Index first = 0;         // first point in FlatMap::points
  Index pieces = 0;        // straight pieces: points - 1
  bool closed = false;
  std::int64_t start_node = -1;  // grid point ids of an open chain's ends
  std::int64_t end_node = -1;
};

// The drawn chains flattened, one run of points each (a closed chain
// repeats its first point at the end); piece p runs from point p to p + 1.
struct FlatMap {
  std::vector<Point> points;
  std::vector<std::int32_t> owner;  // per point: its chain in `chains`
  // Per piece of a chain: where its safe runs along x and along y start
  // (add_safe_runs).
  std::vector<std::int32_t> x_run_from;
  std::vector<std::int32_t> y_run_from;
  std::vector<FlatChain> chains;
};

Point to_point(const potrace_dpoint_t& p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

int sign_of(float v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Rounding moves a point by at most half of this in each coordinate.
constexpr double kRoundingStep = 0.1;

// Appends to `from`, for each piece k of the chain, the first piece of the
// longest run ending at k that stays valid however its points are rounded:
// monotone along the axis `along` (0 for x, 1 for y), so that rounded it
// is still monotone there and can only fold onto itself where several
// points round to one line across that axis; and wherever the run turns
// back across the axis, the points on either side of the turn lie more
// than the rounding step apart along it, so that they never round to one
// such line. A closed chain's pieces are counted twice round, and the run
// is the one ending at k on the second round, as a piece of that count.
void add_safe_runs(const FlatMap& map, const FlatChain& chain, int along, std::vector<std::int32_t>& from,
                   std::vector<std::pair<float, float>>& round) {
  const Index rounds = chain.closed ? 2 : 1;
  const Index total = chain.pieces * rounds;
  round.clear();
  for (Index k = 0; k <= total; ++k) {
    const Point p = map.points[chain.first + (k > 0 && k % chain.pieces == 0 ? chain.pieces : k % chain.pieces)];
    round.emplace_back(along == 0 ? p.x : p.y, along == 0 ? p.y : p.x);
  }
  const auto advance = [&](Index k) { return sign_of(round[k + 1].first - round[k].first); };
  const auto across = [&](Index k) { return sign_of(round[k + 1].second - round[k].second); };
  int forward = 0, backward = 0;
  Index start = 0;
  for (Index k = 0; k < total; ++k) {
    if (k > start) {
      const bool narrow = std::fabs(round[k + 1].first - round[k - 1].first) <= kRoundingStep;
      if (narrow && across(k - 1) != across(k)) {
        start = k;
        forward = backward = 0;
      }
    }
    forward += advance(k) > 0;
    backward += advance(k) < 0;
    for (; forward && backward; ++start) {
      forward -= advance(start) > 0;
      backward -= advance(start) < 0;
    }
    if (k + chain.pieces >= total) from.push_back(static_cast<std::int32_t>(start));
  }
  // The chain's last point starts no piece.
  from.push_back(0);
}

void flatten(const BoundaryGraph& graph, const std::vector<FittedChain>& fitted, const std::vector<bool>& take,
             int width, FlatMap& map) {
  const std::int64_t row = static_cast<std::int64_t>(width) + 1;
  std::vector<std::pair<float, float>> round;
  for (Index c = 0; c < graph.chains.size(); ++c) {
    if (!take[c]) continue;
    const BoundaryChain& walk = graph.chains[c];
    const FittedChain& chain = fitted[c];
    FlatChain flat;
    flat.chain = static_cast<std::int32_t>(c);
    flat.first = map.points.size();
    flat.closed = walk.closed;
    const auto add = [&](const potrace_dpoint_t& p) { map.points.push_back(to_point(p)); };
    potrace_dpoint_t previous = chain.head;
    if (walk.closed) {
      add(chain.head);
    } else {
      const GridPoint end = walk.end(graph.steps);
      flat.start_node = walk.start.y * row + walk.start.x;
      flat.end_node = end.y * row + end.x;
      add({static_cast<double>(walk.start.x), static_cast<double>(walk.start.y)});
      add(chain.head);
    }
    for (const FittedSegment& segment : chain.segments) {
      if (segment.tag == POTRACE_CORNER) {
        add(segment.c[1]);
        add(segment.c[2]);
      } else {
        for (int k = 1; k <= kChordsPerCurve; ++k) {
          add(chord_point(previous, segment.c[0], segment.c[1], segment.c[2],
                          static_cast<double>(k) / kChordsPerCurve));
        }
      }
      previous = segment.c[2];
    }
    if (!walk.closed) {
      const GridPoint end = walk.end(graph.steps);
      add({static_cast<double>(end.x), static_cast<double>(end.y)});
    }
    flat.pieces = map.points.size() - flat.first - 1;
    map.owner.resize(map.points.size(), static_cast<std::int32_t>(map.chains.size()));
    add_safe_runs(map, flat, 0, map.x_run_from, round);
    add_safe_runs(map, flat, 1, map.y_run_from, round);
    map.chains.push_back(flat);
  }
  if (map.points.size() > static_cast<Index>(std::numeric_limits<std::int32_t>::max())) throw std::bad_alloc();
}

struct Vec {
  double x = 0;
  double y = 0;
};

Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
Vec to_vec(Point p) { return {p.x, p.y}; }

double point_to_segment(Vec p, Vec a, Vec b) {
  const Vec ab = b - a;
  const double length = dot(ab, ab);
  const double t = length > 0 ? std::clamp(dot(p - a, ab) / length, 0.0, 1.0) : 0.0;
  const Vec nearest{a.x + ab.x * t, a.y + ab.y * t};
  return std::hypot(p.x - nearest.x, p.y - nearest.y);
}

double segment_distance(Vec a0, Vec a1, Vec b0, Vec b1) {
  const double d0 = cross(a1 - a0, b0 - a0), d1 = cross(a1 - a0, b1 - a0);
  const double d2 = cross(b1 - b0, a0 - b0), d3 = cross(b1 - b0, a1 - b0);
  if (((d0 > 0 && d1 < 0) || (d0 < 0 && d1 > 0)) && ((d2 > 0 && d3 < 0) || (d2 < 0 && d3 > 0))) return 0;
  return std::min({point_to_segment(a0, b0, b1), point_to_segment(a1, b0, b1), point_to_segment(b0, a0, a1),
                   point_to_segment(b1, a0, a1)});
}

// Two pieces from a shared point p to a and to b fold onto each other
// when they leave p on the same side and either end comes near the other
// piece.
bool folds(Vec p, Vec a, Vec b) {
  if (dot(a - p, b - p) <= 0) return false;
  return point_to_segment(a, p, b) < kClearance || point_to_segment(b, p, a) < kClearance;
}

struct Piece {
  Index chain;  // in FlatMap::chains
  Index k;      // within its chain
  Vec from, to;
};

Piece piece_at(const FlatMap& map, Index p) {
  const Index chain = static_cast<Index>(map.owner[p]);
  return {chain, p - map.chains[chain].first, to_vec(map.points[p]), to_vec(map.points[p + 1])};
}

bool too_near(const FlatMap& map, const Piece& a, const Piece& b) {
  const FlatChain& ca = map.chains[a.chain];
  const FlatChain& cb = map.chains[b.chain];
  // Ends at a node: where an open chain starts or ends.
  const auto node_at = [](const FlatChain& c, const Piece& piece, bool end) -> std::int64_t {
    if (c.closed) return -1;
    if (!end && piece.k == 0) return c.start_node;
    if (end && piece.k + 1 == c.pieces) return c.end_node;
    return -1;
  };
  for (const bool a_end : {false, true}) {
    for (const bool b_end : {false, true}) {
      const std::int64_t node = node_at(ca, a, a_end);
      if (node < 0 || node != node_at(cb, b, b_end)) continue;
      return folds(a_end ? a.to : a.from, a_end ? a.from : a.to, b_end ? b.from : b.to);
    }
  }
  if (a.chain == b.chain) {
    const Index i = std::min(a.k, b.k), j = std::max(a.k, b.k);
    const Piece& first = a.k < b.k ? a : b;
    const Piece& second = a.k < b.k ? b : a;
    if (j == i + 1) return folds(first.to, first.from, second.to);
    if (ca.closed && i == 0 && j + 1 == ca.pieces) return folds(first.from, first.to, second.from);
    for (const std::vector<std::int32_t>* runs : {&map.x_run_from, &map.y_run_from}) {
      const auto from = [&](Index k) { return static_cast<Index>((*runs)[ca.first + k]); };
      if (ca.closed ? from(j) <= i + ca.pieces || from(i) <= j : from(j) <= i) return false;
    }
  }
  return segment_distance(a.from, a.to, b.from, b.to) < kClearance;
}

struct CellGrid {
  int columns = 0;
  int rows = 0;
  std::vector<Index> first;           // per cell, in `pieces`; one more at the end
  std::vector<std::int32_t> pieces;   // piece ids, cell by cell

  int column(double x) const { return std::clamp(static_cast<int>(std::floor(x / kCellSize)), 0, columns - 1); }
  int row(double y) const { return std::clamp(static_cast<int>(std::floor(y / kCellSize)), 0, rows - 1); }
};

struct Box {
  double x0, y0, x1, y1;
};

Box grown_box(const FlatMap& map, Index p) {
  const Point a = map.points[p], b = map.points[p + 1];
  const double grow = kClearance / 2;
  return {std::min(a.x, b.x) - grow, std::min(a.y, b.y) - grow, std::max(a.x, b.x) + grow, std::max(a.y, b.y) + grow};
}

bool is_piece(const FlatMap& map, Index p) {
  return p + 1 < map.points.size() && map.owner[p] == map.owner[p + 1];
}

CellGrid sort_into_cells(const FlatMap& map, int width, int height) {
  CellGrid grid;
  grid.columns = static_cast<int>(width / kCellSize) + 2;
  grid.rows = static_cast<int>(height / kCellSize) + 2;
  const Index cells = static_cast<Index>(grid.columns) * static_cast<Index>(grid.rows);
  grid.first.assign(cells + 1, 0);
  const auto each_cell = [&](Index p, auto&& visit) {
    const Box box = grown_box(map, p);
    for (int r = grid.row(box.y0); r <= grid.row(box.y1); ++r) {
      for (int c = grid.column(box.x0); c <= grid.column(box.x1); ++c) {
        visit(static_cast<Index>(r) * static_cast<Index>(grid.columns) + static_cast<Index>(c));
      }
    }
  };
  for (Index p = 0; p < map.points.size(); ++p) {
    if (is_piece(map, p)) each_cell(p, [&](Index cell) { ++grid.first[cell + 1]; });
  }
  for (Index cell = 0; cell < cells; ++cell) grid.first[cell + 1] += grid.first[cell];
  grid.pieces.resize(grid.first[cells]);
  std::vector<Index> filled(grid.first.begin(), grid.first.end() - 1);
  for (Index p = 0; p < map.points.size(); ++p) {
    if (is_piece(map, p)) each_cell(p, [&](Index cell) { grid.pieces[filled[cell]++] = static_cast<std::int32_t>(p); });
  }
  return grid;
}

// The box of a fitted chain's controls, which holds its curves.
Box chain_box(const BoundaryGraph& graph, const FittedChain& chain, Index c) {
  const BoundaryChain& walk = graph.chains[c];
  Box box{chain.head.x, chain.head.y, chain.head.x, chain.head.y};
  const auto add = [&](double x, double y) {
    box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
  };
  for (const FittedSegment& segment : chain.segments) {
    for (int k = segment.tag == POTRACE_CORNER ? 1 : 0; k < 3; ++k) add(segment.c[k].x, segment.c[k].y);
  }
  if (!walk.closed) {
    const GridPoint end = walk.end(graph.steps);
    add(walk.start.x, walk.start.y);
    add(end.x, end.y);
  }
  return box;
}

// The drawn chains to compare: all of them while all are changed, else
// those whose boxes come within reach of a changed chain's.
std::vector<bool> near_changed(const BoundaryGraph& graph, const std::vector<FittedChain>& fitted,
                               const std::vector<bool>& drawn, const std::vector<bool>& changed, int width,
                               int height) {
  if (changed == drawn) return drawn;
  constexpr double kBlock = 16;
  const int columns = static_cast<int>(width / kBlock) + 2, rows = static_cast<int>(height / kBlock) + 2;
  const auto blocks = [&](const Box& box, auto&& visit) {
    const auto column = [&](double x) { return std::clamp(static_cast<int>(std::floor(x / kBlock)), 0, columns - 1); };
    const auto row = [&](double y) { return std::clamp(static_cast<int>(std::floor(y / kBlock)), 0, rows - 1); };
    for (int r = row(box.y0 - kClearance); r <= row(box.y1 + kClearance); ++r) {
      for (int c = column(box.x0 - kClearance); c <= column(box.x1 + kClearance); ++c) {
        if (visit(static_cast<Index>(r) * static_cast<Index>(columns) + static_cast<Index>(c))) return true;
      }
    }
    return false;
  };
  std::vector<bool> reached(static_cast<Index>(columns) * static_cast<Index>(rows), false);
  for (Index c = 0; c < graph.chains.size(); ++c) {
    if (!changed[c]) continue;
    blocks(chain_box(graph, fitted[c], c), [&](Index block) {
      reached[block] = true;
      return false;
    });
  }
  std::vector<bool> take(drawn.size(), false);
  for (Index c = 0; c < graph.chains.size(); ++c) {
    if (!drawn[c]) continue;
    take[c] = changed[c] || blocks(chain_box(graph, fitted[c], c), [&](Index block) { return reached[block]; });
  }
  return take;
}

}  // namespace

std::vector<std::pair<std::int32_t, std::int32_t>> crowded_chains(const BoundaryGraph& graph,
                                                                  const std::vector<FittedChain>& fitted,
                                                                  const std::vector<bool>& drawn,
                                                                  const std::vector<bool>& changed, int width,
                                                                  int height) {
  FlatMap map;
  flatten(graph, fitted, near_changed(graph, fitted, drawn, changed, width, height), width, map);
  const CellGrid grid = sort_into_cells(map, width, height);
  std::vector<std::pair<std::int32_t, std::int32_t>> crowded;
  struct Entry {
    Index piece;
    std::int32_t chain;
    bool changed;
    Box box;
  };
  std::vector<Entry> entries;
  for (int r = 0; r < grid.rows; ++r) {
    for (int c = 0; c < grid.columns; ++c) {
      const Index cell = static_cast<Index>(r) * static_cast<Index>(grid.columns) + static_cast<Index>(c);
      entries.clear();
      bool any_changed = false;
      for (Index u = grid.first[cell]; u < grid.first[cell + 1]; ++u) {
        const Index p = static_cast<Index>(grid.pieces[u]);
        const std::int32_t chain = map.chains[static_cast<Index>(map.owner[p])].chain;
        entries.push_back({p, chain, changed[static_cast<Index>(chain)], grown_box(map, p)});
        any_changed |= entries.back().changed;
      }
      if (!any_changed) continue;
      for (Index u = 0; u < entries.size(); ++u) {
        const Entry& a = entries[u];
        for (Index v = u + 1; v < entries.size(); ++v) {
          const Entry& b = entries[v];
          if (!a.changed && !b.changed) continue;
          if (a.box.x0 > b.box.x1 || b.box.x0 > a.box.x1 || a.box.y0 > b.box.y1 || b.box.y0 > a.box.y1) continue;
          // Each pair is compared once: in the cell of the lower left corner
          // of where their boxes meet.
          if (grid.row(std::max(a.box.y0, b.box.y0)) != r || grid.column(std::max(a.box.x0, b.box.x0)) != c) continue;
          if (!too_near(map, piece_at(map, a.piece), piece_at(map, b.piece))) continue;
          crowded.emplace_back(std::min(a.chain, b.chain), std::max(a.chain, b.chain));
        }
      }
    }
  }
  std::sort(crowded.begin(), crowded.end());
  crowded.erase(std::unique(crowded.begin(), crowded.end()), crowded.end());
  return crowded;
}
