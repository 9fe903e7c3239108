// Stacked colour layers: the layers are painted one over another in a
// chosen order, and each layer's shape is the union of its own pixels and
// the pixels of every layer painted after it. Every pixel of a painted index
// is then covered, neighbouring colours overlap instead of leaving a gap
// between them, and the last layer painted over a pixel is the pixel's own.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "trace/bitmap.h"

// A palettized raster held as one index per pixel, row 0 at the bottom;
// row y starts at pixels + y * width.
struct IndexRaster {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
};

// Pixels per palette index.
using IndexCounts = std::array<std::uint64_t, 256>;

// For each palette index its position in the paint order, or kNotPainted.
using LayerRanks = std::array<int, 256>;
inline constexpr int kNotPainted = -1;

// The indexes that have pixels from light to dark: by decreasing luminance
// 299 R + 587 G + 114 B of their colour (0xRRGGBB), ties by index. Light
// colours below and dark ones over them make nested shapes where colours
// shade into one another (each layer's shape is then everything at least
// as dark as it), and outlines and text, mostly dark, are painted last.
// An index whose colour is `page_color` is left out when page_color is not
// negative: the page shows there.
std::vector<int> light_to_dark_order(const IndexCounts& counts, const std::array<int, 256>& colors,
                                     int page_color = -1);

LayerRanks ranks_of(const std::vector<int>& order);

IndexCounts count_indexes(const IndexRaster& raster);

// How far a layer reaches under the layers painted after it.
// kEveryLaterPixel: all their pixels, wherever they are. A positive reach:
// their pixels within that many pixels (a square) of the layer's own; the
// seams between colours are still covered from below, while a layer no
// longer repeats the outlines of later layers far from its own pixels (the
// letters of a page would otherwise be traced once more by every paper
// shade). 0: the layer's own pixels only, separate layers.
inline constexpr int kEveryLaterPixel = -1;
// The reach of stacked layers: beyond the tracing library's smoothing of an
// outline (about a pixel), and measured smaller, faster and more faithful
// than every later pixel.
inline constexpr int kStackedReach = 3;

// The shape of the layer painted at `position`: its own pixels and the
// pixels of later layers within `reach`. Null with errno set when memory is
// short.
BitmapPtr layer_bitmap(const IndexRaster& raster, const LayerRanks& ranks, int position, int reach);
