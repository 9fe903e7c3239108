#include "centerline/ink_grid.h"

#include "trace/bitmap.h"

InkGrid ink_grid_of(const potrace_bitmap_t& bitmap) {
  InkGrid grid;
  grid.width = bitmap.w;
  grid.height = bitmap.h;
  grid.cells.assign(static_cast<std::size_t>(bitmap.w + 2) * static_cast<std::size_t>(bitmap.h + 2), 0);
  for (int y = 0; y < bitmap.h; ++y) {
    const potrace_word* row = bitmap_row(bitmap, y);
    std::uint8_t* cells = &grid.cells[grid.cell(0, y)];
    for (int x = 0; x < bitmap.w; x += kWordBits) {
      const potrace_word word = row[x / kWordBits];
      if (word == 0) continue;
      const int end = x + kWordBits < bitmap.w ? x + kWordBits : bitmap.w;
      for (int i = x; i < end; ++i) cells[i] = (word & bitmap_pixel_mask(i)) != 0;
    }
  }
  return grid;
}
