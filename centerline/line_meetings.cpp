#include "centerline/line_meetings.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "centerline/thinning.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The most disks of its depth a meeting of lines covers.
constexpr double kMeetingDisks = 4.0;

// A piece of a region (8-connected) and the skeleton that leaves it.
struct Piece {
  std::vector<std::size_t> cells;
  double depth = 0;                             // the largest distance to the background
  std::vector<std::vector<std::size_t>> exits;  // skeleton cells beside it, in touching groups
  std::vector<double> lines;                    // the half widths of the lines that leave it
};

// Where the skeleton that leaves a piece at `exit` leads within `to` steps:
// its median distance to the background from `from` steps out, where the
// line has left the piece's widening behind (0 when it ends sooner: a
// stub, not a line), and the exits of pieces it comes to (a short way to
// another piece of the same meeting, or back to its own).
struct Way {
  double radius = 0;
  std::vector<std::size_t> exits_reached;
};

Way follow_exit(const InkGrid& grid, const SquaredDistances& squared_distance, const std::vector<std::uint8_t>& skeleton,
                const std::vector<std::uint8_t>& regions, const std::unordered_map<std::size_t, int>& exit_piece,
                const std::vector<std::size_t>& exit, int from, int to) {
  const std::ptrdiff_t stride = grid.stride();
  std::vector<std::size_t> front = exit;
  // A noisy layer's skeleton can branch at every step: a set keeps the
  // walk linear in the cells it reaches.
  std::unordered_set<std::size_t> visited(exit.begin(), exit.end());
  std::vector<double> radii;
  Way way;
  for (int step = 1; step <= to && !front.empty(); ++step) {
    std::vector<std::size_t> next;
    for (const std::size_t c : front) {
      for (int k = 0; k < 8; ++k) {
        const std::size_t j = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c) + kNeighbourDx[k] + kNeighbourDy[k] * stride);
        if (!skeleton[j] || regions[j] || !visited.insert(j).second) continue;
        if (exit_piece.count(j)) {
          way.exits_reached.push_back(j);
          continue;
        }
        next.push_back(j);
        if (step >= from) radii.push_back(std::sqrt(static_cast<double>(squared_distance[j])));
      }
    }
    front = std::move(next);
  }
  if (!radii.empty()) {
    const auto middle = radii.begin() + static_cast<std::ptrdiff_t>(radii.size() / 2);
    std::nth_element(radii.begin(), middle, radii.end());
    way.radius = *middle;
  }
  return way;
}

}  // namespace

void release_line_meetings(const InkGrid& grid, const SquaredDistances& squared_distance,
                           const std::vector<std::uint8_t>& skeleton, double max_stroke_width,
                           std::vector<std::uint8_t>& regions) {
  if (regions.empty()) return;
  const std::ptrdiff_t stride = grid.stride();
  const auto neighbour = [&](std::size_t c, int k) {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c) + kNeighbourDx[k] + kNeighbourDy[k] * stride);
  };
  // The pieces, marked in the regions while they are gathered.
  constexpr std::uint8_t kGathered = 2;
  std::vector<Piece> pieces;
  std::unordered_map<std::size_t, int> exit_piece;  // skeleton cell beside a piece -> the piece
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (regions[i] != 1) continue;
    Piece piece;
    piece.cells.assign(1, i);
    regions[i] = kGathered;
    std::uint16_t deepest = 0;
    std::vector<std::size_t> beside;
    for (std::size_t k = 0; k < piece.cells.size(); ++k) {
      const std::size_t c = piece.cells[k];
      deepest = std::max(deepest, squared_distance[c]);
      for (int n = 0; n < 8; ++n) {
        const std::size_t j = neighbour(c, n);
        if (regions[j] == 1) {
          regions[j] = kGathered;
          piece.cells.push_back(j);
        } else if (!regions[j] && skeleton[j]) {
          beside.push_back(j);
        }
      }
    }
    piece.depth = std::sqrt(static_cast<double>(deepest));
    std::sort(beside.begin(), beside.end());
    beside.erase(std::unique(beside.begin(), beside.end()), beside.end());
    std::vector<bool> grouped(beside.size(), false);
    for (std::size_t a = 0; a < beside.size(); ++a) {
      if (grouped[a]) continue;
      std::vector<std::size_t> group{beside[a]};
      grouped[a] = true;
      for (std::size_t k = 0; k < group.size(); ++k) {
        // The touching cells in the order of the list, found by search: a
        // wide region in noise has thousands of skeleton cells beside it.
        for (const std::ptrdiff_t step : {-stride - 1, -stride, -stride + 1, std::ptrdiff_t{-1}, std::ptrdiff_t{1},
                                          stride - 1, stride, stride + 1}) {
          const std::size_t cell = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(group[k]) + step);
          const auto at = std::lower_bound(beside.begin(), beside.end(), cell);
          if (at == beside.end() || *at != cell) continue;
          const std::size_t b = static_cast<std::size_t>(at - beside.begin());
          if (grouped[b]) continue;
          grouped[b] = true;
          group.push_back(cell);
        }
      }
      for (const std::size_t c : group) exit_piece[c] = static_cast<int>(pieces.size());
      piece.exits.push_back(std::move(group));
    }
    pieces.push_back(std::move(piece));
  }
  // Pieces joined by a short way along the skeleton are one meeting.
  std::vector<int> root(pieces.size());
  std::iota(root.begin(), root.end(), 0);
  const auto find = [&](int x) {
    while (root[static_cast<std::size_t>(x)] != x) x = root[static_cast<std::size_t>(x)] = root[static_cast<std::size_t>(root[static_cast<std::size_t>(x)])];
    return x;
  };
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    Piece& piece = pieces[p];
    const int from = static_cast<int>(std::ceil(piece.depth));
    const int to = from + static_cast<int>(std::ceil(max_stroke_width));
    for (const std::vector<std::size_t>& exit : piece.exits) {
      const Way way = follow_exit(grid, squared_distance, skeleton, regions, exit_piece, exit, from, to);
      if (!way.exits_reached.empty()) {
        for (const std::size_t c : way.exits_reached) root[static_cast<std::size_t>(find(exit_piece.at(c)))] = find(static_cast<int>(p));
      } else if (way.radius > 0) {
        piece.lines.push_back(way.radius);
      }
    }
  }
  std::vector<std::vector<int>> meetings(pieces.size());
  for (std::size_t p = 0; p < pieces.size(); ++p) meetings[static_cast<std::size_t>(find(static_cast<int>(p)))].push_back(static_cast<int>(p));
  for (const std::vector<int>& meeting : meetings) {
    std::vector<double> lines;
    double depth = 0;
    std::size_t area = 0;
    for (const int p : meeting) {
      const Piece& piece = pieces[static_cast<std::size_t>(p)];
      lines.insert(lines.end(), piece.lines.begin(), piece.lines.end());
      depth = std::max(depth, piece.depth);
      area += piece.cells.size();
    }
    // A meeting is a blob of a few disks of its depth; a solid band or a
    // ring of ink round a hole (a small star drawn with a wide pen) is more.
    if (lines.size() < 3 || static_cast<double>(area) > kMeetingDisks * kPi * depth * depth) continue;
    std::sort(lines.begin(), lines.end(), std::greater<>());
    // Two lines side by side, or lines that meet at one point: n branches
    // of half width r at even angles leave a solid disk of r / sin(pi / n).
    const double mean = std::accumulate(lines.begin(), lines.end(), 0.0) / static_cast<double>(lines.size());
    const double at_one_point = mean / std::sin(kPi / static_cast<double>(lines.size()));
    if (depth > std::max(lines[0] + lines[1], at_one_point) + 1) continue;
    for (const int p : meeting) {
      for (const std::size_t c : pieces[static_cast<std::size_t>(p)].cells) regions[c] = 0;
    }
  }
  for (std::uint8_t& cell : regions) cell = cell ? 1 : 0;
}
