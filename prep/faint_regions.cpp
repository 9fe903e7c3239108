#include "prep/faint_regions.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <queue>
#include <vector>

namespace {

// A stretch of boundary with a neighbouring region, in pixel edges.
struct Link {
  std::int32_t region;
  std::int32_t length;
};

struct Regions {
  std::vector<std::int32_t> parent;  // union-find of merged regions
  std::vector<std::int64_t> area;
  std::vector<std::int64_t> perimeter;  // pixel edges against other regions
  std::vector<std::uint8_t> index;
  std::vector<std::vector<Link>> neighbours;  // may name merged regions, or one twice, until compacted

  std::int32_t find(std::int32_t r) {
    while (parent[r] != r) {
      parent[r] = parent[parent[r]];
      r = parent[r];
    }
    return r;
  }
};

struct Merge {
  double cost;
  std::int32_t region;
  bool operator>(const Merge& other) const { return cost > other.cost; }
};

// Labels the 4-connected regions of one index, numbered in the order of
// their first pixel; returns their count. A union-find over the pixels
// whose roots are each region's first pixel, relabelled in place.
std::int32_t label_regions(const std::uint8_t* indexes, int width, int height, std::vector<std::int32_t>& label) {
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  label.resize(pixels);
  const auto root = [&](std::int32_t p) {
    while (label[p] != p) {
      label[p] = label[label[p]];
      p = label[p];
    }
    return p;
  };
  const auto unite = [&](std::int32_t a, std::int32_t b) {
    a = root(a);
    b = root(b);
    if (a < b) std::swap(a, b);
    label[a] = b;
  };
  for (std::size_t i = 0; i < pixels; ++i) {
    const auto p = static_cast<std::int32_t>(i);
    label[i] = p;
    const int x = static_cast<int>(i % static_cast<std::size_t>(width));
    if (x > 0 && indexes[i] == indexes[i - 1]) unite(p, p - 1);
    if (i >= static_cast<std::size_t>(width) && indexes[i] == indexes[i - width]) unite(p, p - width);
  }
  for (std::size_t i = 0; i < pixels; ++i) label[i] = root(static_cast<std::int32_t>(i));
  // A root precedes the pixels it holds, so it is numbered before they
  // read its number.
  std::int32_t count = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    label[i] = label[i] == static_cast<std::int32_t>(i) ? count++ : label[label[i]];
  }
  return count;
}

// Each neighbour once, with the whole length of boundary shared with it;
// links to `self` (merged into it) dropped.
void compact(std::vector<Link>& list, std::int32_t self) {
  std::sort(list.begin(), list.end(), [](const Link& a, const Link& b) { return a.region < b.region; });
  std::size_t kept = 0;
  for (const Link& link : list) {
    if (link.region == self) continue;
    if (kept > 0 && list[kept - 1].region == link.region) {
      list[kept - 1].length += link.length;
    } else {
      list[kept++] = link;
    }
  }
  list.resize(kept);
}

// The regions' sizes, colours and neighbours.
void describe_regions(const std::uint8_t* indexes, int width, const std::vector<std::int32_t>& label,
                      std::int32_t count, Regions& regions) {
  regions.parent.resize(static_cast<std::size_t>(count));
  regions.area.assign(static_cast<std::size_t>(count), 0);
  regions.perimeter.assign(static_cast<std::size_t>(count), 0);
  regions.index.resize(static_cast<std::size_t>(count));
  regions.neighbours.resize(static_cast<std::size_t>(count));
  for (std::int32_t r = 0; r < count; ++r) regions.parent[r] = r;
  const std::size_t pixels = label.size();
  for (std::size_t i = 0; i < pixels; ++i) {
    ++regions.area[label[i]];
    regions.index[label[i]] = indexes[i];
  }
  const auto add = [&](std::int32_t a, std::int32_t b) {
    std::vector<Link>& list = regions.neighbours[a];
    ++regions.perimeter[a];
    if (!list.empty() && list.back().region == b) {
      ++list.back().length;
    } else {
      list.push_back({b, 1});
    }
  };
  const auto link = [&](std::int32_t a, std::int32_t b) {
    if (a == b) return;
    add(a, b);
    add(b, a);
  };
  for (std::size_t i = 0; i < pixels; ++i) {
    const int x = static_cast<int>(i % static_cast<std::size_t>(width));
    if (x > 0) link(label[i], label[i - 1]);
    if (i >= static_cast<std::size_t>(width)) link(label[i], label[i - width]);
  }
  for (std::vector<Link>& list : regions.neighbours) compact(list, -1);
}

}  // namespace

double colour_distance_squared(int a, int b) {
  double sum = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double d = ((a >> shift) & 0xff) - ((b >> shift) & 0xff);
    sum += d * d;
  }
  return sum / 3;
}

bool merge_faint_regions(std::uint8_t* indexes, int width, int height, const std::array<int, 256>& colors,
                         double max_error_per_edge, int fixed_index) {
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (pixels == 0 || max_error_per_edge <= 0) return true;
  // Region numbers are 32-bit; no picture the converter accepts comes near.
  if (pixels > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return true;

  std::vector<std::int32_t> label;
  Regions regions;
  std::array<double, 256> closest{};  // each used index's smallest distance to another used one
  try {
    const std::int32_t count = label_regions(indexes, width, height, label);
    describe_regions(indexes, width, label, count, regions);
    std::array<bool, 256> used{};
    for (const std::uint8_t i : regions.index) used[i] = true;
    for (int a = 0; a < 256; ++a) {
      closest[a] = std::numeric_limits<double>::infinity();
      for (int b = 0; b < 256; ++b) {
        if (used[a] && used[b] && a != b && b != fixed_index) {
          closest[a] = std::min(closest[a], colour_distance_squared(colors[a], colors[b]));
        }
      }
    }
    // The region's cheapest merge: the error it adds per pixel edge of
    // boundary it removes, least into the neighbour that is nearest in
    // colour and shares the most boundary. Its neighbour list is brought up
    // to date on the way. A region too large for its boundary to merge even
    // into the nearest colour of the palette has none.
    const auto cheapest = [&](std::int32_t r, std::int32_t* into, std::int64_t* shared) {
      *into = -1;
      const double area = static_cast<double>(regions.area[r]);
      if (area * closest[regions.index[r]] >= max_error_per_edge * static_cast<double>(regions.perimeter[r])) {
        return max_error_per_edge;
      }
      std::vector<Link>& list = regions.neighbours[r];
      for (Link& link : list) link.region = regions.find(link.region);
      compact(list, r);
      double best = max_error_per_edge;
      for (const Link& link : list) {
        if (regions.index[link.region] == fixed_index) continue;
        const double d = colour_distance_squared(colors[regions.index[r]], colors[regions.index[link.region]]);
        const double cost = area * d / link.length;
        if (cost < best || (cost == best && *into >= 0 && regions.area[link.region] > regions.area[*into])) {
          best = cost;
          *into = link.region;
          *shared = link.length;
        }
      }
      return best;
    };
    std::priority_queue<Merge, std::vector<Merge>, std::greater<>> queue;
    const auto offer = [&](std::int32_t r) {
      if (regions.index[r] == fixed_index) return;
      std::int32_t into = -1;
      std::int64_t shared = 0;
      const double cost = cheapest(r, &into, &shared);
      if (into >= 0) queue.push({cost, r});
    };
    for (std::int32_t r = 0; r < count; ++r) offer(r);
    while (!queue.empty()) {
      const Merge merge = queue.top();
      queue.pop();
      const std::int32_t r = merge.region;
      if (regions.parent[r] != r) continue;
      std::int32_t into = -1;
      std::int64_t shared = 0;
      const double cost = cheapest(r, &into, &shared);
      if (into < 0) continue;
      // Its neighbours changed since it was offered: offered again at its
      // present cost.
      if (cost > merge.cost) {
        queue.push({cost, r});
        continue;
      }
      regions.parent[r] = into;
      regions.area[into] += regions.area[r];
      regions.perimeter[into] += regions.perimeter[r] - 2 * shared;
      std::vector<Link> moved;
      moved.swap(regions.neighbours[r]);
      std::vector<Link>& kept = regions.neighbours[into];
      kept.insert(kept.end(), moved.begin(), moved.end());
      // Its former neighbours may now have a nearer colour beside them. The
      // grown region keeps its place in the queue, re-priced when it comes
      // up: pricing it again after each speck it takes in would scan the
      // long boundary of a page's paper thousands of times.
      for (const Link& link : moved) {
        const std::int32_t live = regions.find(link.region);
        if (live != into && regions.area[live] <= regions.area[into]) offer(live);
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::size_t i = 0; i < pixels; ++i) indexes[i] = regions.index[regions.find(label[i])];
  return true;
}
