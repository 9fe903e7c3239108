#include "centerline/centerline_trace.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "centerline/distance_transform.h"
#include "centerline/ink_grid.h"
#include "centerline/skeleton_graph.h"
#include "centerline/skeleton_strokes.h"
#include "centerline/thinning.h"
#include "trace/bitmap.h"

namespace {

using Clock = std::chrono::steady_clock;

// A branch that sticks out of the line it leaves by less than this many of
// that line's widths is a spur.
constexpr double kSpurWidths = 1.0;

// Flips the connected pieces of `value` cells (ink: 8-connected, background:
// 4-connected) of at most `largest` cells. The frame of background around
// the grid is one large piece. Each search stops as soon as it has seen
// more than `largest` cells, and marks what it saw, so every cell is
// visited a bounded number of times.
void flip_small_pieces(InkGrid& grid, std::uint8_t value, int largest) {
  if (largest <= 0) return;
  const std::ptrdiff_t s = grid.stride();
  const std::vector<std::ptrdiff_t> steps =
      value ? std::vector<std::ptrdiff_t>{1, -1, s, -s, s + 1, s - 1, 1 - s, -1 - s}
            : std::vector<std::ptrdiff_t>{1, -1, s, -s};
  const std::size_t rows = static_cast<std::size_t>(grid.height) + 2;
  const std::size_t columns = static_cast<std::size_t>(s);
  // 0: not seen, 1: in a large piece.
  std::vector<std::uint8_t> large(grid.cells.size(), 0);
  std::vector<std::size_t> piece;
  const auto on_frame = [&](std::size_t i) {
    const std::size_t x = i % columns;
    const std::size_t y = i / columns;
    return x == 0 || y == 0 || x + 1 == columns || y + 1 == rows;
  };
  for (std::size_t start = 0; start < grid.cells.size(); ++start) {
    if (grid.cells[start] != value || large[start]) continue;
    piece.assign(1, start);
    bool is_large = on_frame(start);
    large[start] = 2;
    for (std::size_t k = 0; k < piece.size() && !is_large; ++k) {
      for (const std::ptrdiff_t d : steps) {
        const std::size_t j = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(piece[k]) + d);
        if (grid.cells[j] != value) continue;
        if (large[j] == 1 || on_frame(j)) {
          is_large = true;
          break;
        }
        if (large[j] == 2) continue;
        large[j] = 2;
        piece.push_back(j);
        if (static_cast<int>(piece.size()) > largest) {
          is_large = true;
          break;
        }
      }
    }
    for (const std::size_t i : piece) {
      large[i] = is_large ? 1 : 0;
      if (!is_large) grid.cells[i] = static_cast<std::uint8_t>(!value);
    }
    if (!is_large) {
      // Flipped cells join the other kind; mark them seen for this kind.
      for (const std::size_t i : piece) large[i] = 1;
    }
  }
}

// The cells inside maximal disks wider than the widest line: the ink that
// stays a filled region. Empty when there is none.
std::vector<std::uint8_t> wide_regions(const InkGrid& grid, const std::vector<std::int32_t>& squared_distance,
                                       double max_stroke_width) {
  // A line w pixels wide has a ridge between w / 2 and (w + 1) / 2 from the
  // background's centres.
  const double core_radius = 0.5 * (max_stroke_width + 1);
  const double core_squared = core_radius * core_radius;
  std::vector<std::int32_t> reach(squared_distance.size(), 0);
  bool any = false;
  for (std::size_t i = 0; i < squared_distance.size(); ++i) {
    if (squared_distance[i] <= core_squared) continue;
    // A pixel more than the disk itself, so that the region takes in the
    // staircase along its edge.
    const double r = std::sqrt(static_cast<double>(squared_distance[i])) + 1;
    reach[i] = static_cast<std::int32_t>(std::min(r * r, static_cast<double>(kFarSquared)));
    any = true;
  }
  if (!any) return {};
  std::vector<std::uint8_t> regions = inside_disks(grid, reach);
  for (std::size_t i = 0; i < regions.size(); ++i) regions[i] &= grid.cells[i];
  return regions;
}

BitmapPtr bitmap_of_regions(const InkGrid& grid, const std::vector<std::uint8_t>& regions) {
  BitmapPtr bitmap = new_bitmap(grid.width, grid.height);
  if (!bitmap) throw std::bad_alloc();
  for (int y = 0; y < grid.height; ++y) {
    for (int x = 0; x < grid.width; ++x) {
      if (regions[grid.cell(x, y)]) set_bitmap_pixel(*bitmap, x, y);
    }
  }
  return bitmap;
}

}  // namespace

bool trace_centerline(const potrace_bitmap_t& bitmap, const CenterlineSettings& settings,
                      const potrace_param_t& region_params, TracedLayer* layer, CenterlineTimings* timings) {
  CenterlineTimings ignored;
  CenterlineTimings& times = timings ? *timings : ignored;
  auto lap = Clock::now();
  const auto record = [&lap](double& into) {
    const auto now = Clock::now();
    into = std::chrono::duration<double, std::milli>(now - lap).count();
    lap = now;
  };

  InkGrid grid = ink_grid_of(bitmap);
  flip_small_pieces(grid, 1, settings.turd_size);
  flip_small_pieces(grid, 0, settings.turd_size);
  record(times.cleaning);
  const std::vector<std::int32_t> squared_distance = squared_distance_to_background(grid);
  const std::vector<std::uint8_t> regions = wide_regions(grid, squared_distance, settings.max_stroke_width);
  record(times.distances);

  std::vector<std::uint8_t> skeleton = thin_by_distance(grid, squared_distance);
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (regions[i]) skeleton[i] = 0;
  }
  record(times.thinning);
  SkeletonGraph graph = skeleton_graph(grid, skeleton, squared_distance);
  skeleton = {};
  prune_spurs(grid, graph, kSpurWidths);
  merge_close_junctions(grid, graph);
  dissolve_two_way_nodes(graph);
  prune_spurs(grid, graph, kSpurWidths);
  record(times.graph);

  StrokeFitting fitting;
  fitting.tolerance = settings.stroke_tolerance;
  fitting.regions = regions.empty() ? nullptr : &regions;
  fitting.shortest_region_branch = settings.max_stroke_width;
  layer->strokes = strokes_from_graph(grid, graph, fitting);
  record(times.strokes);

  if (regions.empty()) return true;
  BitmapPtr region_bitmap = bitmap_of_regions(grid, regions);
  layer->state.reset(potrace_trace(&region_params, region_bitmap.get()));
  record(times.regions);
  return layer->state && layer->state->status == POTRACE_STATUS_OK;
}
