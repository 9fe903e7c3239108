// The ink of a 1-bit raster as one byte per pixel, cut to the box that
// holds the ink and framed by a row and a column of background on every
// side, so that the eight neighbours of every pixel can be read without
// bounds checks. Every pixel outside the box is background, so the
// distances, the skeleton and the lines found in the box are those of the
// whole raster, at a fraction of its size when the ink covers a small part
// of it (one colour of a page). Positions stay the raster's: pixel (x, y),
// row 0 at the bottom, is cell (x - left + 1, y - bottom + 1); its centre
// lies at (x + 0.5, y + 0.5) in the tracing library's coordinates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <potracelib.h>

struct InkGrid {
  int left = 0;    // raster column of the box's first column
  int bottom = 0;  // raster row of the box's first row
  int width = 0;   // of the box; the grid is two cells wider
  int height = 0;  // and two cells taller
  std::vector<std::uint8_t> cells;  // 1: ink, 0: background

  int stride() const { return width + 2; }
  std::size_t cell(int x, int y) const {
    return static_cast<std::size_t>(y - bottom + 1) * static_cast<std::size_t>(stride()) +
           static_cast<std::size_t>(x - left + 1);
  }
  bool ink(int x, int y) const {
    if (x < left || y < bottom || x >= left + width || y >= bottom + height) return false;
    return cells[cell(x, y)] != 0;
  }
  // The raster position of a cell index.
  int x_of(std::size_t index) const {
    return static_cast<int>(index % static_cast<std::size_t>(stride())) - 1 + left;
  }
  int y_of(std::size_t index) const {
    return static_cast<int>(index / static_cast<std::size_t>(stride())) - 1 + bottom;
  }
};

// A grid of background over the box of `width` by `height` pixels whose
// first pixel is (left, bottom), framed. Throws std::bad_alloc when memory
// is short.
InkGrid blank_ink_grid(int left, int bottom, int width, int height);

// The set pixels of `bitmap` as ink, in the box that holds them (an empty
// box at the origin when there are none). Throws std::bad_alloc when memory
// is short.
InkGrid ink_grid_of(const potrace_bitmap_t& bitmap);
