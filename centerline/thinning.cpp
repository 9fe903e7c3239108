#include "centerline/thinning.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace {

// Components among the ring cells of `members`: two ring cells are joined
// when they touch at a side (four_connected) or also at a corner. Only
// components holding one of the cells in `must_hold` are counted.
int ring_components(std::uint8_t members, bool four_connected, std::uint8_t must_hold) {
  std::uint8_t seen = 0;
  int components = 0;
  for (int start = 0; start < 8; ++start) {
    if (!(members >> start & 1) || (seen >> start & 1)) continue;
    std::array<int, 8> stack{};
    int top = 0;
    stack[static_cast<std::size_t>(top++)] = start;
    seen |= static_cast<std::uint8_t>(1 << start);
    bool holds = false;
    while (top > 0) {
      const int k = stack[static_cast<std::size_t>(--top)];
      holds |= (must_hold >> k & 1) != 0;
      for (int j = 0; j < 8; ++j) {
        if (!(members >> j & 1) || (seen >> j & 1)) continue;
        const int dx = kNeighbourDx[j] - kNeighbourDx[k];
        const int dy = kNeighbourDy[j] - kNeighbourDy[k];
        const int reach = four_connected ? std::abs(dx) + std::abs(dy) : std::max(std::abs(dx), std::abs(dy));
        if (reach != 1) continue;
        seen |= static_cast<std::uint8_t>(1 << j);
        stack[static_cast<std::size_t>(top++)] = j;
      }
    }
    if (holds) ++components;
  }
  return components;
}

std::array<bool, 256> make_simple_table() {
  std::array<bool, 256> table{};
  constexpr std::uint8_t kSides = 0b01010101;  // east, north, west, south
  for (int mask = 0; mask < 256; ++mask) {
    const auto ink = static_cast<std::uint8_t>(mask);
    const auto background = static_cast<std::uint8_t>(~mask);
    table[static_cast<std::size_t>(mask)] =
        ring_components(ink, false, 0xff) == 1 && ring_components(background, true, kSides) == 1;
  }
  return table;
}

const std::array<bool, 256> kSimple = make_simple_table();

int bit_count(std::uint8_t mask) { return __builtin_popcount(mask); }

}  // namespace

std::uint8_t neighbour_mask(const std::vector<std::uint8_t>& cells, std::size_t i, int stride) {
  const std::ptrdiff_t s = stride;
  const std::uint8_t* c = cells.data() + i;
  return static_cast<std::uint8_t>((c[1] != 0) | (c[1 + s] != 0) << 1 | (c[s] != 0) << 2 | (c[s - 1] != 0) << 3 |
                                   (c[-1] != 0) << 4 | (c[-1 - s] != 0) << 5 | (c[-s] != 0) << 6 |
                                   (c[1 - s] != 0) << 7);
}

bool is_simple_point(std::uint8_t mask) { return kSimple[mask]; }

namespace {

// Peels the cells of `group` in rounds of four passes, one per side (south,
// north, east, west): a pass clears the cells whose neighbour on that side
// was background when the pass began, each only if it is still simple and
// not an end. Taking one side at a time keeps a line from being eaten from
// its end along its whole length, as a single sweep in raster order would.
// Leaves in `group` the cells that stay.
void peel_group(std::vector<std::uint8_t>& skeleton, std::vector<std::size_t>& group, int stride) {
  const std::ptrdiff_t sides[4] = {-static_cast<std::ptrdiff_t>(stride), stride, 1, -1};
  std::vector<std::size_t> border;
  for (bool changed = true; changed;) {
    changed = false;
    for (const std::ptrdiff_t side : sides) {
      border.clear();
      for (const std::size_t i : group) {
        if (skeleton[i] && !skeleton[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + side)]) border.push_back(i);
      }
      for (const std::size_t i : border) {
        const std::uint8_t mask = neighbour_mask(skeleton, i, stride);
        if (bit_count(mask) < 2 || !kSimple[mask]) continue;
        skeleton[i] = 0;
        changed = true;
      }
    }
    std::erase_if(group, [&](std::size_t i) { return skeleton[i] == 0; });
  }
}

}  // namespace

std::vector<std::uint8_t> thin_by_distance(const InkGrid& grid, const SquaredDistances& squared_distance) {
  std::vector<std::uint8_t> skeleton = grid.cells;
  // The ink cells by distance, in a counting sort (16-bit distances), each
  // distance's cells in raster order. The counts reach only the deepest
  // distance: a grid of a few cells needs no table of every distance.
  std::uint16_t deepest = 0;
  for (std::size_t i = 0; i < skeleton.size(); ++i) {
    if (skeleton[i]) deepest = std::max(deepest, squared_distance[i]);
  }
  std::vector<std::size_t> starts(std::size_t{deepest} + 2, 0);
  for (std::size_t i = 0; i < skeleton.size(); ++i) {
    if (skeleton[i]) ++starts[std::size_t{squared_distance[i]} + 1];
  }
  for (std::size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
  std::vector<std::size_t> order(starts.back());
  std::vector<std::size_t> fill(starts.begin(), starts.end() - 1);
  for (std::size_t i = 0; i < skeleton.size(); ++i) {
    if (skeleton[i]) order[fill[squared_distance[i]]++] = i;
  }
  // One distance at a time, nearest the background first; then everything
  // left once more, for the cells that became simple only when their
  // farther neighbours had gone.
  const int stride = grid.stride();
  std::vector<std::size_t> survivors;
  std::vector<std::size_t> group;
  for (std::size_t level = 0; level + 1 < starts.size(); ++level) {
    if (starts[level] == starts[level + 1]) continue;
    group.assign(order.begin() + static_cast<std::ptrdiff_t>(starts[level]),
                 order.begin() + static_cast<std::ptrdiff_t>(starts[level + 1]));
    peel_group(skeleton, group, stride);
    survivors.insert(survivors.end(), group.begin(), group.end());
  }
  peel_group(skeleton, survivors, stride);
  return skeleton;
}
