/*
 * Finds the 8-connected pieces of ink by a breadth-first search over the framed grid and erases
 * those of at most largest_speck cells. It then merges the kept pieces' boxes in rounds over
 * 32-pixel tiles until no two overlap, or gives one box of all the ink when the boxes cover the
 * tiles too often. ink_grid_within and put_back copy a group's box out to a grid of its own and
 * back.
 */
#include "centerline/ink_groups.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>

namespace {

// This mark is set beside the ink bit on cells already taken into a piece, so a cell holds 0, 1
// (ink not yet reached) or 3.
constexpr std::uint8_t kSeen = 2;

// The boxes of the 8-connected pieces of ink of more than `largest_speck`
// cells, in grid cells, in the order of their first cells; the smaller
// pieces are cleared.
std::vector<PixelBox> piece_boxes(InkGrid& grid, int largest_speck) {
  std::vector<std::uint8_t>& cells = grid.cells;
  const std::ptrdiff_t s = grid.stride();
  const std::ptrdiff_t steps[8] = {1, -1, s, -s, s + 1, s - 1, 1 - s, -1 - s};
  const auto column = static_cast<std::size_t>(s);
  std::vector<PixelBox> boxes;
  std::vector<std::size_t> piece;
  // Eight cells at a time where none is ink not yet seen: most of a
  // sparse colour's grid.
  constexpr std::uint64_t kLowBits = 0x0101010101010101;
  for (std::size_t start = 0; start < cells.size(); ++start) {
    // A cell is unseen ink only when its low bit is set and its next bit is clear. Shifting the
    // eight bytes right by one lines each byte's second bit up with its own low bit, so one test
    // covers the block. Blocks of background and seen ink are skipped whole, and after a hit the
    // scan goes on cell by cell.
    while (start + 8 <= cells.size()) {
      std::uint64_t word;
      std::memcpy(&word, &cells[start], sizeof word);
      if ((word & ~(word >> 1) & kLowBits) != 0) break;
      start += 8;
    }
    if (start >= cells.size()) break;
    if (cells[start] != 1) continue;
    PixelBox box;
    box.left = box.right = static_cast<int>(start % column);
    box.bottom = box.top = static_cast<int>(start / column);
    cells[start] |= kSeen;
    piece.assign(1, start);
    // The piece doubles as the search's queue. Ink never lies on the background frame, so every
    // step from an ink cell stays on the grid.
    for (std::size_t k = 0; k < piece.size(); ++k) {
      const std::size_t i = piece[k];
      const int x = static_cast<int>(i % column);
      const int y = static_cast<int>(i / column);
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.bottom = std::min(box.bottom, y);
      box.top = std::max(box.top, y);
      for (const std::ptrdiff_t d : steps) {
        const std::size_t j = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + d);
        if (cells[j] != 1) continue;
        cells[j] |= kSeen;
        piece.push_back(j);
      }
    }
    // With largest_speck at 0 or below every piece is kept. Clearing a speck to 0 also drops its
    // seen mark.
    if (static_cast<long>(piece.size()) > largest_speck) {
      boxes.push_back(box);
    } else {
      for (const std::size_t i : piece) cells[i] = 0;
    }
  }
  // Strips the seen marks from the kept pieces.
  for (std::uint8_t& cell : cells) cell &= 1;
  return boxes;
}

// Bounds are inclusive: boxes that share a pixel overlap, while boxes that only sit side by side
// do not.
bool overlap(const PixelBox& a, const PixelBox& b) {
  return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

// Path halving: each step points a box at its grandparent, which shortens later searches.
int root_of(std::vector<std::uint32_t>& parent, std::uint32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return static_cast<int>(i);
}

// Joins overlapping boxes until none overlap, in rounds: the boxes are
// filed under the square tiles they cover, and those sharing a tile are
// compared. A round that joins none ends the search; when the boxes cover
// the tiles many times over (long slanted lines across the page) one box of
// everything is found faster than by comparing them.
std::vector<PixelBox> joined_boxes(std::vector<PixelBox> boxes, const PixelBox& whole) {
  constexpr int kTile = 32;
  constexpr std::size_t kMostCoverPerTile = 8;
  // For example, a whole box 100 pixels wide and 40 high gives tiles_x = 99 / 32 + 1 = 4 and
  // tiles_y = 39 / 32 + 1 = 2. That makes 8 tiles, so the search gives up once the cover passes
  // 64.
  const int tiles_x = (whole.right - whole.left) / kTile + 1;
  const int tiles_y = (whole.top - whole.bottom) / kTile + 1;
  const std::size_t tiles = static_cast<std::size_t>(tiles_x) * static_cast<std::size_t>(tiles_y);
  const auto tile_range = [&](const PixelBox& box, int* x0, int* x1, int* y0, int* y1) {
    *x0 = (box.left - whole.left) / kTile;
    *x1 = (box.right - whole.left) / kTile;
    *y0 = (box.bottom - whole.bottom) / kTile;
    *y1 = (box.top - whole.bottom) / kTile;
  };
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> filed;
  std::vector<std::uint32_t> parent;
  for (;;) {
    // This is a counting sort of box numbers by tile. Each tile's count goes one slot ahead, so
    // after the prefix sum, first[t] and first[t + 1] bound tile t's boxes in `filed`.
    first.assign(tiles + 1, 0);
    std::size_t cover = 0;
    for (const PixelBox& box : boxes) {
      int x0, x1, y0, y1;
      tile_range(box, &x0, &x1, &y0, &y1);
      cover += static_cast<std::size_t>(x1 - x0 + 1) * static_cast<std::size_t>(y1 - y0 + 1);
      if (cover > kMostCoverPerTile * tiles) return {whole};
      for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) ++first[static_cast<std::size_t>(y) * static_cast<std::size_t>(tiles_x) + static_cast<std::size_t>(x) + 1];
      }
    }
    std::partial_sum(first.begin(), first.end(), first.begin());
    filed.resize(first.back());
    // These are write cursors, one per tile, each starting at its tile's first slot.
    std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      int x0, x1, y0, y1;
      tile_range(boxes[b], &x0, &x1, &y0, &y1);
      for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
          filed[fill[static_cast<std::size_t>(y) * static_cast<std::size_t>(tiles_x) + static_cast<std::size_t>(x)]++] =
              static_cast<std::uint32_t>(b);
        }
      }
    }
    parent.resize(boxes.size());
    std::iota(parent.begin(), parent.end(), 0u);
    bool joined = false;
    // Two overlapping boxes both cover the tile of any pixel they share, so comparing boxes only
    // within a tile misses no pair.
    for (std::size_t t = 0; t < tiles; ++t) {
      for (std::uint32_t a = first[t]; a < first[t + 1]; ++a) {
        for (std::uint32_t b = a + 1; b < first[t + 1]; ++b) {
          const int ra = root_of(parent, filed[a]);
          const int rb = root_of(parent, filed[b]);
          if (ra == rb || !overlap(boxes[filed[a]], boxes[filed[b]])) continue;
          // The lower index becomes the root, so each merged box takes its first box's place and
          // the order of first cells is kept.
          parent[static_cast<std::size_t>(std::max(ra, rb))] = static_cast<std::uint32_t>(std::min(ra, rb));
          joined = true;
        }
      }
    }
    if (!joined) return boxes;
    std::vector<PixelBox> merged;
    std::vector<int> slot(boxes.size(), -1);
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      const auto r = static_cast<std::size_t>(root_of(parent, static_cast<std::uint32_t>(b)));
      if (slot[r] < 0) {
        slot[r] = static_cast<int>(merged.size());
        merged.push_back(boxes[b]);
        continue;
      }
      PixelBox& into = merged[static_cast<std::size_t>(slot[r])];
      into.left = std::min(into.left, boxes[b].left);
      into.right = std::max(into.right, boxes[b].right);
      into.bottom = std::min(into.bottom, boxes[b].bottom);
      into.top = std::max(into.top, boxes[b].top);
    }
    // A merged box can overlap boxes that its parts did not, which is why there is another round.
    // Each round that joins boxes shortens the list.
    boxes = std::move(merged);
  }
}

}  // namespace

std::vector<PixelBox> ink_groups(InkGrid& grid, int largest_speck) {
  if (grid.width == 0 || grid.height == 0) return {};
  std::vector<PixelBox> boxes = piece_boxes(grid, largest_speck);
  if (boxes.empty()) return {};
  // Cells to pixels: the frame is the grid's first row and column.
  for (PixelBox& box : boxes) {
    box.left += grid.left - 1;
    box.right += grid.left - 1;
    box.bottom += grid.bottom - 1;
    box.top += grid.bottom - 1;
  }
  const PixelBox whole{grid.left, grid.bottom, grid.left + grid.width - 1, grid.bottom + grid.height - 1};
  return joined_boxes(std::move(boxes), whole);
}

// Only the box's rows are copied, so the part's frame stays background.
InkGrid ink_grid_within(const InkGrid& grid, const PixelBox& box) {
  InkGrid part = blank_ink_grid(box.left, box.bottom, box.right - box.left + 1, box.top - box.bottom + 1);
  for (int y = part.bottom; y < part.bottom + part.height; ++y) {
    const std::uint8_t* from = &grid.cells[grid.cell(part.left, y)];
    std::copy(from, from + part.width, &part.cells[part.cell(part.left, y)]);
  }
  return part;
}

// Only the part's interior is written, so cells of `grid` outside the box, such as other groups,
// are left as they are.
void put_back(const InkGrid& part, InkGrid& grid) {
  for (int y = part.bottom; y < part.bottom + part.height; ++y) {
    const std::uint8_t* from = &part.cells[part.cell(part.left, y)];
    std::copy(from, from + part.width, &grid.cells[grid.cell(part.left, y)]);
  }
}
