// The regions of an index raster: each region a connected set of pixels of
// one palette index, every pixel in exactly one region. Pixels that share
// an edge and an index are connected. Where two pixels of one index touch
// only at a corner, they are connected when the other two pixels at that
// corner are not a pair of one index themselves; when both diagonals are
// pairs, the index that is rarer around the corner connects (a thin line
// crossing a field stays whole), the darker one on a tie. Unless
// `merge_area` is 0, soft edges are made sharp: a pixel of a small thin
// region (one with hardly any pixel that does not touch another region)
// whose colour lies between the colours of the regions on either side of
// it, or nearly matches one, joins the nearer in colour, as the noise of
// compression would otherwise cut the edge into short pieces between many
// nodes. Then regions of at most `merge_area` pixels merge into their
// largest neighbour, so that specks of noise do not become regions of their
// own.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Which diagonal of a grid point's four pixels is connected.
enum class CornerLink : std::uint8_t { kNone, kRising, kFalling };

struct RegionRaster {
  const std::uint8_t* pixels = nullptr;  // row y (0 = bottom) at y * width
  int width = 0;
  int height = 0;
};

struct RegionRules {
  int merge_area = 2;
  int transparent_index = -1;  // neither joins nor is joined by a soft edge
  // An index whose regions neither merge nor take in merged regions (no
  // data stays exactly where it was), or -1.
  int fixed_index = -1;
  // Soft edges are a picture's; a class raster's values are exact.
  bool sharpen_soft_edges = true;
  std::array<int, 256> colors{};  // 0xRRGGBB per index, for ties between diagonals
};

struct RegionMap {
  int width = 0;
  int height = 0;
  std::vector<std::int32_t> region;  // per pixel, row y at y * width
  // Per inner grid point (x, y), 0 < x < width, 0 < y < height, at
  // (y - 1) * (width - 1) + x - 1: the diagonal connected among the pixels
  // (x - 1, y - 1), (x, y - 1), (x - 1, y) and (x, y).
  std::vector<CornerLink> links;
  std::vector<std::uint8_t> region_index;   // palette index per region
  std::vector<std::int64_t> region_pixels;  // pixels per region

  int regions() const { return static_cast<int>(region_index.size()); }
  // The region of pixel (x, y), or -1 outside the raster.
  std::int32_t at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    return region[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
  CornerLink link(int x, int y) const {
    if (x <= 0 || y <= 0 || x >= width || y >= height) return CornerLink::kNone;
    return links[static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(width - 1) + static_cast<std::size_t>(x - 1)];
  }
};

// False when memory is short.
bool build_region_map(const RegionRaster& raster, const RegionRules& rules, RegionMap* map);
