// The distance transforms against plain searches over every pair of cells.
#include "centerline/distance_transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Sizes the cells (width + 2) by (height + 2), all background at first, and gives ink only to the
// cells grid.cell reaches for the width by height coordinates. A cell is ink when a draw mod 100
// falls below percent_ink, so 0 gives no ink and 100 gives ink everywhere those coordinates reach.
// The fixed seed repeats the same grid each run.
InkGrid random_grid(int width, int height, unsigned seed, int percent_ink) {
  InkGrid grid;
  grid.width = width;
  grid.height = height;
  grid.cells.assign(static_cast<std::size_t>(width + 2) * static_cast<std::size_t>(height + 2), 0);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) grid.cells[grid.cell(x, y)] = static_cast<int>(random() % 100) < percent_ink;
  }
  return grid;
}

std::int64_t squared(std::int64_t v) { return v * v; }

// Background cells, margin included, must read 0. Each ink cell's value is searched over every
// background cell, with positions taken from the flat index through columns = width + 2. At 100
// percent ink only background left in the margin ends the search.
TEST(DistanceTransform, MatchesTheNearestBackgroundCellFoundBySearch) {
  for (const int ink : {30, 85, 100}) {
    const InkGrid grid = random_grid(23, 17, 7u + static_cast<unsigned>(ink), ink);
    const SquaredDistances fast = squared_distance_to_background(grid);
    const int columns = grid.width + 2;
    for (std::size_t i = 0; i < grid.cells.size(); ++i) {
      std::int64_t best = 0;
      if (grid.cells[i]) {
        best = INT64_MAX;
        for (std::size_t j = 0; j < grid.cells.size(); ++j) {
          if (grid.cells[j]) continue;
          best = std::min(best, squared(static_cast<std::int64_t>(i % columns) - static_cast<std::int64_t>(j % columns)) +
                                    squared(static_cast<std::int64_t>(i / columns) - static_cast<std::int64_t>(j / columns)));
        }
      }
      ASSERT_EQ(fast[i], best) << "ink " << ink << ", cell " << i;
    }
  }
}

// The radius vector holds squared radii, and a cell counts as inside a disk only when its squared
// distance is strictly less. So 9 at (5, 5) takes (7, 7), at 8, but not (8, 5), at 9. The 2 at
// (26, 2) takes the centre and its four direct neighbours. The grid gives only sizes and indices.
TEST(DistanceTransform, UnionOfDisksMatchesEveryDiskTested) {
  const InkGrid grid = random_grid(29, 21, 3, 0);
  std::vector<std::int32_t> radius(grid.cells.size(), 0);
  radius[grid.cell(5, 5)] = 9;     // radius 3
  radius[grid.cell(20, 12)] = 30;  // about 5.5
  radius[grid.cell(26, 2)] = 2;
  const int columns = grid.width + 2;
  const std::vector<std::uint8_t> fast = inside_disks(radius, columns, grid.height + 2);
  for (std::size_t q = 0; q < grid.cells.size(); ++q) {
    bool inside = false;
    for (std::size_t p = 0; p < grid.cells.size(); ++p) {
      if (radius[p] <= 0) continue;
      const std::int64_t d = squared(static_cast<std::int64_t>(p % columns) - static_cast<std::int64_t>(q % columns)) +
                             squared(static_cast<std::int64_t>(p / columns) - static_cast<std::int64_t>(q / columns));
      inside |= d < radius[p];
    }
    ASSERT_EQ(fast[q] != 0, inside) << "cell " << q;
  }
}

}  // namespace
