/*
 * Counts the drawn pixels that share an edge with a transparent one and compares that count with a
 * fixed share of all pixels.
 */
#include "planar/transparency_edge.h"

#include <cstddef>

namespace {

constexpr double kLongEdgeShare = 0.02;

}  // namespace

bool has_long_transparency_edge(const std::uint8_t* pixels, int width, int height, int transparent_index) {
  // A negative index means no colour is transparent, and an empty raster has no edge.
  if (transparent_index < 0 || width <= 0 || height <= 0) return false;
  const auto w = static_cast<std::size_t>(width);
  const auto transparent = [&](int x, int y) {
    return pixels[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] == transparent_index;
  };
  std::uint64_t edge = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (transparent(x, y)) continue;
      // Each drawn pixel adds 1 at most, however many transparent neighbours it has.
      edge += (x > 0 && transparent(x - 1, y)) || (x + 1 < width && transparent(x + 1, y)) ||
              (y > 0 && transparent(x, y - 1)) || (y + 1 < height && transparent(x, y + 1));
    }
  }
  // For a 64 x 64 icon, 4096 pixels give a bound of 81.92, so 82 edge pixels are needed.
  return static_cast<double>(edge) >= kLongEdgeShare * static_cast<double>(width) * static_cast<double>(height);
}
