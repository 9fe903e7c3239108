#include "planar/region_map.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

using Index = std::size_t;

int luminance(int color) { return 299 * (color >> 16 & 0xff) + 587 * (color >> 8 & 0xff) + 114 * (color & 0xff); }

struct Colours {
  const std::uint8_t* pixels;
  int width;
  int height;

  std::uint8_t at(int x, int y) const { return pixels[static_cast<Index>(y) * static_cast<Index>(width) + static_cast<Index>(x)]; }
};

// Both diagonals of the corner are pairs: the index with fewer pixels in
// the 6 x 6 pixels around the corner connects.
CornerLink rarer_diagonal(const Colours& c, int x, int y, const RegionRules& rules) {
  const std::uint8_t rising = c.at(x, y);
  const std::uint8_t falling = c.at(x - 1, y);
  int rising_count = 0;
  int falling_count = 0;
  for (int v = std::max(0, y - 3); v < std::min(c.height, y + 3); ++v) {
    for (int u = std::max(0, x - 3); u < std::min(c.width, x + 3); ++u) {
      const std::uint8_t index = c.at(u, v);
      rising_count += index == rising;
      falling_count += index == falling;
    }
  }
  if (rising_count != falling_count) return rising_count < falling_count ? CornerLink::kRising : CornerLink::kFalling;
  const int rising_luminance = luminance(rules.colors[rising]);
  const int falling_luminance = luminance(rules.colors[falling]);
  if (rising_luminance != falling_luminance)
    return rising_luminance < falling_luminance ? CornerLink::kRising : CornerLink::kFalling;
  return rising < falling ? CornerLink::kRising : CornerLink::kFalling;
}

CornerLink corner_link(const Colours& c, int x, int y, const RegionRules& rules) {
  const std::uint8_t sw = c.at(x - 1, y - 1), se = c.at(x, y - 1), nw = c.at(x - 1, y), ne = c.at(x, y);
  const bool rising = ne == sw && nw != ne && se != ne;
  const bool falling = nw == se && ne != nw && sw != nw;
  if (rising && falling) return rarer_diagonal(c, x, y, rules);
  if (rising) return CornerLink::kRising;
  if (falling) return CornerLink::kFalling;
  return CornerLink::kNone;
}

std::int32_t find_root(std::vector<std::int32_t>& parent, std::int32_t i) {
  while (parent[static_cast<Index>(i)] != i) {
    const std::int32_t up = parent[static_cast<Index>(parent[static_cast<Index>(i)])];
    parent[static_cast<Index>(i)] = up;
    i = up;
  }
  return i;
}

// The root of a set is its first pixel in raster order.
void unite(std::vector<std::int32_t>& parent, std::int32_t a, std::int32_t b) {
  a = find_root(parent, a);
  b = find_root(parent, b);
  if (a < b) {
    parent[static_cast<Index>(b)] = a;
  } else if (b < a) {
    parent[static_cast<Index>(a)] = b;
  }
}

// Labels the connected regions of `c` into `map` (its size already set).
void label_regions(const Colours& c, const RegionRules& rules, RegionMap* map) {
  const int w = c.width, h = c.height;
  std::vector<std::int32_t>& parent = map->region;
  const Index pixels = static_cast<Index>(w) * static_cast<Index>(h);
  for (Index i = 0; i < pixels; ++i) parent[i] = static_cast<std::int32_t>(i);
  const auto id = [w](int x, int y) { return static_cast<std::int32_t>(y * w + x); };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t index = c.at(x, y);
      if (x > 0 && c.at(x - 1, y) == index) unite(parent, id(x, y), id(x - 1, y));
      if (y > 0 && c.at(x, y - 1) == index) unite(parent, id(x, y), id(x, y - 1));
      if (x == 0 || y == 0) continue;
      const CornerLink link = corner_link(c, x, y, rules);
      map->links[static_cast<Index>(y - 1) * static_cast<Index>(w - 1) + static_cast<Index>(x - 1)] = link;
      if (link == CornerLink::kRising) unite(parent, id(x, y), id(x - 1, y - 1));
      if (link == CornerLink::kFalling) unite(parent, id(x - 1, y), id(x, y - 1));
    }
  }
  for (Index i = 0; i < pixels; ++i) parent[i] = find_root(parent, static_cast<std::int32_t>(i));
  // Roots come before their members, so each pixel finds its root already
  // numbered.
  map->region_index.clear();
  map->region_pixels.clear();
  for (Index i = 0; i < pixels; ++i) {
    const std::int32_t root = parent[i];
    if (root == static_cast<std::int32_t>(i)) {
      parent[i] = static_cast<std::int32_t>(map->region_index.size());
      map->region_index.push_back(c.pixels[i]);
      map->region_pixels.push_back(0);
    } else {
      parent[i] = parent[static_cast<Index>(root)];
    }
    ++map->region_pixels[static_cast<Index>(parent[i])];
  }
}

// Gives every region of at most `merge_area` pixels, smallest first, the
// index of its largest neighbour (by pixels, the first region on a tie);
// a region that has grown past the area by then stays. Regions of
// `fixed_index` are left as they are. True when any pixel changed.
bool merge_small_regions(const RegionMap& map, int merge_area, int fixed_index, std::vector<std::uint8_t>& colours) {
  const int regions = map.regions();
  const auto fixed = [&](std::int32_t r) { return map.region_index[static_cast<Index>(r)] == fixed_index; };
  std::vector<std::int32_t> small;
  for (std::int32_t r = 0; r < regions; ++r) {
    if (map.region_pixels[static_cast<Index>(r)] <= merge_area && !fixed(r)) small.push_back(r);
  }
  if (small.empty() || regions < 2) return false;

  // The pixels of each small region, gathered in one pass.
  std::vector<std::int64_t> first_pixel(static_cast<Index>(regions) + 1, -1);
  std::int64_t total = 0;
  for (const std::int32_t r : small) {
    first_pixel[static_cast<Index>(r)] = total;
    total += map.region_pixels[static_cast<Index>(r)];
  }
  std::vector<std::int32_t> pixels_of(static_cast<Index>(total));
  std::vector<std::int64_t> filled(first_pixel);
  for (Index i = 0; i < map.region.size(); ++i) {
    const Index r = static_cast<Index>(map.region[i]);
    if (first_pixel[r] >= 0) pixels_of[static_cast<Index>(filled[r]++)] = static_cast<std::int32_t>(i);
  }

  std::vector<std::int32_t> owner(static_cast<Index>(regions));
  for (std::int32_t r = 0; r < regions; ++r) owner[static_cast<Index>(r)] = r;
  std::vector<std::int64_t> size(map.region_pixels);
  // The regions merged into a small region, as a list through next_member.
  std::vector<std::int32_t> next_member(static_cast<Index>(regions), -1);
  std::vector<std::int32_t> last_member(static_cast<Index>(regions));
  for (std::int32_t r = 0; r < regions; ++r) last_member[static_cast<Index>(r)] = r;

  std::stable_sort(small.begin(), small.end(), [&](std::int32_t a, std::int32_t b) {
    return map.region_pixels[static_cast<Index>(a)] < map.region_pixels[static_cast<Index>(b)];
  });
  const int w = map.width;
  bool merged = false;
  for (const std::int32_t r : small) {
    if (owner[static_cast<Index>(r)] != r || size[static_cast<Index>(r)] > merge_area) continue;
    std::int32_t best = -1;
    for (std::int32_t m = r; m >= 0; m = next_member[static_cast<Index>(m)]) {
      const Index from = static_cast<Index>(first_pixel[static_cast<Index>(m)]);
      const Index to = from + static_cast<Index>(map.region_pixels[static_cast<Index>(m)]);
      for (Index k = from; k < to; ++k) {
        const int p = pixels_of[k];
        const int x = p % w, y = p / w;
        const int neighbours[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& q : neighbours) {
          std::int32_t n = map.at(q[0], q[1]);
          if (n < 0 || fixed(n)) continue;
          n = find_root(owner, n);
          if (n == r) continue;
          if (best < 0 || size[static_cast<Index>(n)] > size[static_cast<Index>(best)] ||
              (size[static_cast<Index>(n)] == size[static_cast<Index>(best)] && n < best))
            best = n;
        }
      }
    }
    if (best < 0) continue;
    owner[static_cast<Index>(r)] = best;
    size[static_cast<Index>(best)] += size[static_cast<Index>(r)];
    next_member[static_cast<Index>(last_member[static_cast<Index>(best)])] = r;
    last_member[static_cast<Index>(best)] = last_member[static_cast<Index>(r)];
    merged = true;
  }
  if (!merged) return false;
  for (const std::int32_t r : small) {
    const std::int32_t target = find_root(owner, r);
    if (target == r) continue;
    const Index from = static_cast<Index>(first_pixel[static_cast<Index>(r)]);
    const Index to = from + static_cast<Index>(map.region_pixels[static_cast<Index>(r)]);
    for (Index k = from; k < to; ++k) colours[static_cast<Index>(pixels_of[k])] = map.region_index[static_cast<Index>(target)];
  }
  return true;
}

int colour_distance(int a, int b) {
  const int dr = (a >> 16 & 0xff) - (b >> 16 & 0xff), dg = (a >> 8 & 0xff) - (b >> 8 & 0xff);
  const int db = (a & 0xff) - (b & 0xff);
  return dr * dr + dg * dg + db * db;
}

// How much longer than the straight way the way through a pixel's colour
// may be for the pixel to lie between two colours; and the least contrast
// between them, below which two areas are not told apart.
constexpr double kBetweenSlack = 1.15;
constexpr double kLeastEdgeContrast = 12;
// A colour this near a side's joins it, between or not: the halo that
// compression rings around an edge.
constexpr double kNearColour = 20;
// Thin regions of at most this many pixels are the pieces that noise cuts
// a soft edge into; a longer band of one in-between colour is the
// anti-aliasing of a clean edge, which places the edge finer than a pixel,
// and stays.
constexpr std::int64_t kSoftEdgePiece = 48;
// How far across the edge the areas on either side are looked for.
constexpr int kEdgeReach = 3;

// Gives the pixels of thin regions that lie on a soft edge the index of the
// nearer side (see build_region_map). True when any pixel changed.
bool sharpen_soft_edges(const RegionMap& map, const RegionRules& rules, std::vector<std::uint8_t>& colours) {
  const int w = map.width, h = map.height;
  const Index regions = static_cast<Index>(map.regions());
  std::vector<std::int64_t> inner(regions, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::int32_t r = map.at(x, y);
      const auto same = [&](int u, int v) { const std::int32_t n = map.at(u, v); return n < 0 || n == r; };
      if (same(x - 1, y) && same(x + 1, y) && same(x, y - 1) && same(x, y + 1)) ++inner[static_cast<Index>(r)];
    }
  }
  std::vector<bool> thin(regions);
  for (Index r = 0; r < regions; ++r) {
    thin[r] = inner[r] * 4 <= map.region_pixels[r] && map.region_pixels[r] <= kSoftEdgePiece &&
              map.region_index[r] != rules.transparent_index;
  }
  const auto color_of = [&](std::int32_t region) { return rules.colors[map.region_index[static_cast<Index>(region)]]; };
  bool changed = false;
  constexpr int kAxes[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::int32_t own = map.at(x, y);
      if (!thin[static_cast<Index>(own)]) continue;
      const int colour = color_of(own);
      // The first pixel of a region that is not thin, within reach.
      const auto side = [&](int dx, int dy) -> std::int32_t {
        for (int k = 1; k <= kEdgeReach; ++k) {
          const std::int32_t n = map.at(x + k * dx, y + k * dy);
          if (n < 0) return -1;
          if (!thin[static_cast<Index>(n)]) {
            return map.region_index[static_cast<Index>(n)] == rules.transparent_index ? -1 : n;
          }
        }
        return -1;
      };
      // The nearest in colour of the sides that the pixel lies between, or
      // that it nearly matches.
      double nearest = std::numeric_limits<double>::infinity();
      std::int32_t target = -1;
      for (const auto& axis : kAxes) {
        const std::int32_t a = side(axis[0], axis[1]), b = side(-axis[0], -axis[1]);
        const double to_a = a < 0 ? nearest : std::sqrt(colour_distance(colour, color_of(a)));
        const double to_b = b < 0 ? nearest : std::sqrt(colour_distance(colour, color_of(b)));
        const double contrast = a < 0 || b < 0 ? 0 : std::sqrt(colour_distance(color_of(a), color_of(b)));
        const bool between = contrast > kLeastEdgeContrast && to_a + to_b <= kBetweenSlack * contrast;
        if ((between || to_a <= kNearColour) && to_a < nearest) nearest = to_a, target = a;
        if ((between || to_b <= kNearColour) && to_b < nearest) nearest = to_b, target = b;
      }
      if (target < 0) continue;
      colours[static_cast<Index>(y) * static_cast<Index>(w) + static_cast<Index>(x)] =
          map.region_index[static_cast<Index>(target)];
      changed = true;
    }
  }
  return changed;
}

}  // namespace

bool build_region_map(const RegionRaster& raster, const RegionRules& rules, RegionMap* map) {
  try {
    const Index pixels = static_cast<Index>(raster.width) * static_cast<Index>(raster.height);
    map->width = raster.width;
    map->height = raster.height;
    map->region.assign(pixels, 0);
    map->links.assign(raster.width > 0 && raster.height > 0
                          ? static_cast<Index>(raster.width - 1) * static_cast<Index>(raster.height - 1)
                          : 0,
                      CornerLink::kNone);
    label_regions({raster.pixels, raster.width, raster.height}, rules, map);
    if (rules.merge_area <= 0) return true;
    std::vector<std::uint8_t> colours(raster.pixels, raster.pixels + pixels);
    if (rules.sharpen_soft_edges && sharpen_soft_edges(*map, rules, colours)) label_regions({colours.data(), raster.width, raster.height}, rules, map);
    if (merge_small_regions(*map, rules.merge_area, rules.fixed_index, colours))
      label_regions({colours.data(), raster.width, raster.height}, rules, map);
    return true;
  } catch (const std::bad_alloc&) {
    *map = RegionMap{};
    return false;
  }
}
