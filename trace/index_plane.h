// A palettized raster read once for the colour-layer run: the palette index
// of every pixel, the palette as the file gives it, and which indexes each
// row holds, so that the bitmap of one index is built from the rows that
// hold its pixels only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "trace/bitmap.h"

// A set of palette indexes 0 to 255.
struct IndexSet {
  std::array<std::uint64_t, 4> words{};

  void add(unsigned index) { words[index >> 6] |= std::uint64_t{1} << (index & 63); }
  bool has(unsigned index) const { return (words[index >> 6] >> (index & 63)) & 1; }
};

inline constexpr int kRowIndexSetMinWidth = 32;

struct IndexPlane {
  struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };

  int width = 0;
  int height = 0;
  // Row y (0 = bottom, as in a bitmap record) starts at y * width. Zeroed
  // lazily by the allocator, so a forged size costs only the rows read.
  std::unique_ptr<std::uint8_t[], FreeDeleter> pixels;
  // Per row y, for planes at least kRowIndexSetMinWidth wide; empty for
  // narrower ones, whose rows cost less to scan than their sets to keep (a
  // plane one pixel wide would need 32 bytes of sets per byte of pixels).
  std::vector<IndexSet> row_indexes;
  std::array<std::uint64_t, 256> counts{};  // pixels per index
  // Palette entries as read (blue | green << 8 | red << 16 | fourth byte
  // << 24); entries beyond the first 256 are not kept.
  std::array<std::uint32_t, 256> palette{};
  int palette_entries = 0;
  // Pixels of this index (0 to 255) are transparent: they belong to no
  // region and no layer. -1 when every pixel is opaque.
  int transparent_index = -1;

  const std::uint8_t* row(int y) const { return pixels.get() + static_cast<std::ptrdiff_t>(y) * width; }
};

// The bitmap whose set pixels are exactly those of palette index `index`,
// row 0 at the bottom, spare bits clear; null with errno set when out of
// memory.
BitmapPtr index_bitmap(const IndexPlane& plane, int index);
