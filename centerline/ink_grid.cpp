/*
 * Finds the box of a 1-bit raster's set pixels a word at a time, then copies the raster's rows
 * inside that box into a framed grid of one byte per pixel, skipping words with no set pixels.
 */
#include "centerline/ink_grid.h"

#include <algorithm>
#include <bit>

#include "trace/bitmap.h"

namespace {

struct InkBox {
  int left = 0;
  int right = -1;  // inclusive; right < left: no ink
  int bottom = 0;
  int top = -1;
};

// The box of the set pixels, found a word at a time; the spare bits beyond
// the width (set by an inverted raster) are not pixels.
InkBox ink_box(const potrace_bitmap_t& bitmap) {
  // Left and bottom start past the raster and right and top below zero, so the first inked row
  // sets all four and a raster with no ink keeps right < left.
  InkBox box;
  box.left = bitmap.w;
  box.bottom = bitmap.h;
  const int words = (bitmap.w + kWordBits - 1) / kWordBits;
  const int spare = words * kWordBits - bitmap.w;
  // A word's highest bit is its leftmost pixel, so the spare pixels of the last word are its
  // lowest bits; masking them keeps an inverted raster's padding out of the box.
  const potrace_word last_mask = spare == 0 ? ~potrace_word{0} : ~potrace_word{0} << spare;
  for (int y = 0; y < bitmap.h; ++y) {
    const potrace_word* row = bitmap_row(bitmap, y);
    const auto word = [&](int i) { return i == words - 1 ? row[i] & last_mask : row[i]; };
    int first = 0;
    while (first < words && word(first) == 0) ++first;
    if (first == words) continue;
    // This cannot run past `first`, whose word is non-zero.
    int last = words - 1;
    while (word(last) == 0) --last;
    box.left = std::min(box.left, first * kWordBits + std::countl_zero(word(first)));
    box.right = std::max(box.right, last * kWordBits + kWordBits - 1 - std::countr_zero(word(last)));
    box.bottom = std::min(box.bottom, y);
    box.top = y;
  }
  return box;
}

}  // namespace

InkGrid blank_ink_grid(int left, int bottom, int width, int height) {
  InkGrid grid;
  grid.left = left;
  grid.bottom = bottom;
  grid.width = width;
  grid.height = height;
  grid.cells.assign(static_cast<std::size_t>(width + 2) * static_cast<std::size_t>(height + 2), 0);
  return grid;
}

InkGrid ink_grid_of(const potrace_bitmap_t& bitmap) {
  const InkBox box = ink_box(bitmap);
  InkGrid grid = box.right >= box.left
                     ? blank_ink_grid(box.left, box.bottom, box.right - box.left + 1, box.top - box.bottom + 1)
                     : blank_ink_grid(0, 0, 0, 0);
  for (int y = grid.bottom; y < grid.bottom + grid.height; ++y) {
    const potrace_word* row = bitmap_row(bitmap, y);
    std::uint8_t* cells = &grid.cells[grid.cell(grid.left, y)];
    const int end_x = grid.left + grid.width;
    // Starts at the word boundary at or left of the box and clamps each word to the box; zero
    // words are skipped because blank_ink_grid already made their cells background.
    for (int x = grid.left - grid.left % kWordBits; x < end_x; x += kWordBits) {
      const potrace_word word = row[x / kWordBits];
      if (word == 0) continue;
      const int start = std::max(x, grid.left);
      const int end = std::min(x + kWordBits, end_x);
      for (int i = start; i < end; ++i) cells[i - grid.left] = (word & bitmap_pixel_mask(i)) != 0;
    }
  }
  return grid;
}
