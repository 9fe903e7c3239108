// The ink of a 1-bit raster as one byte per pixel, framed by a row and a
// column of background on every side, so that the eight neighbours of every
// pixel can be read without bounds checks. Pixel (x, y) of the raster, row
// 0 at the bottom, is cell (x + 1, y + 1); its centre lies at (x + 0.5,
// y + 0.5) in the tracing library's coordinates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <potracelib.h>

struct InkGrid {
  int width = 0;   // of the raster; the grid is two cells wider
  int height = 0;  // and two cells taller
  std::vector<std::uint8_t> cells;  // 1: ink, 0: background

  int stride() const { return width + 2; }
  std::size_t cell(int x, int y) const {
    return static_cast<std::size_t>(y + 1) * static_cast<std::size_t>(stride()) + static_cast<std::size_t>(x + 1);
  }
  bool ink(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return cells[cell(x, y)] != 0;
  }
  // The raster position of a cell index.
  int x_of(std::size_t index) const { return static_cast<int>(index % static_cast<std::size_t>(stride())) - 1; }
  int y_of(std::size_t index) const { return static_cast<int>(index / static_cast<std::size_t>(stride())) - 1; }
};

// The set pixels of `bitmap` as ink. Throws std::bad_alloc when memory is
// short.
InkGrid ink_grid_of(const potrace_bitmap_t& bitmap);
