#include "centerline/centerline_trace.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "centerline/distance_transform.h"
#include "centerline/ink_grid.h"
#include "centerline/ink_groups.h"
#include "centerline/joined_graph.h"
#include "centerline/line_meetings.h"
#include "centerline/skeleton_graph.h"
#include "centerline/skeleton_strokes.h"
#include "centerline/thinning.h"
#include "trace/bitmap.h"

namespace {

using Clock = std::chrono::steady_clock;

// A branch that sticks out of the line it leaves by less than this many of
// that line's widths is a spur.
constexpr double kSpurWidths = 1.0;

// Junctions joined by edges no longer than this many times the sum of their
// radii form one cluster (crossings closer together than two pen widths).
constexpr double kClusterSpanRadii = 2.0;

// Fills the holes in the ink (4-connected pieces of background) of at most
// `largest` cells; true when it filled any. The frame of background around
// the grid is one large piece. Each search stops as soon as it has seen
// more than `largest` cells and marks them as part of a large piece, so
// every cell is visited a bounded number of times. The marks live in the
// upper bits of the cells themselves and are cleared at the end: a page
// has millions of cells, and a second array of them costs more to clear
// than the search.
bool fill_small_holes(InkGrid& grid, int largest) {
  if (largest <= 0) return false;
  constexpr std::uint8_t kLarge = 2;
  constexpr std::uint8_t kInPiece = 4;
  const std::ptrdiff_t s = grid.stride();
  const std::ptrdiff_t steps[4] = {1, -1, s, -s};
  const std::size_t rows = static_cast<std::size_t>(grid.height) + 2;
  const std::size_t columns = static_cast<std::size_t>(s);
  std::vector<std::uint8_t>& cells = grid.cells;
  // The frame belongs to the large piece of background outside the ink.
  for (std::size_t x = 0; x < columns; ++x) {
    cells[x] |= kLarge;
    cells[(rows - 1) * columns + x] |= kLarge;
  }
  for (std::size_t y = 0; y < rows; ++y) {
    cells[y * columns] |= kLarge;
    cells[y * columns + columns - 1] |= kLarge;
  }
  std::vector<std::size_t> piece;
  std::vector<std::size_t> filled;
  // Eight cells at a time where all are unmarked background after a cell of
  // the large background piece (the most of a sparse layer's box): the
  // steps below, taken at once.
  const auto eight = [&](std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, &cells[at], sizeof word);
    return word;
  };
  for (std::size_t start = 0; start < cells.size(); ++start) {
    while (start + 8 <= cells.size() && eight(start) == 0 && start > 0 && cells[start - 1] == kLarge) {
      std::memset(&cells[start], kLarge, 8);
      start += 8;
    }
    if (start >= cells.size()) break;
    if (cells[start] != 0) continue;
    // Most cells join a large piece found just before them on their row.
    if (cells[start - 1] == kLarge) {
      cells[start] = kLarge;
      continue;
    }
    piece.assign(1, start);
    cells[start] |= kInPiece;
    bool is_large = false;
    for (std::size_t k = 0; k < piece.size() && !is_large; ++k) {
      for (const std::ptrdiff_t d : steps) {
        const std::size_t j = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(piece[k]) + d);
        if ((cells[j] & 1) || (cells[j] & kInPiece)) continue;
        if ((cells[j] & kLarge) || static_cast<int>(piece.size()) >= largest) {
          is_large = true;
          break;
        }
        cells[j] |= kInPiece;
        piece.push_back(j);
      }
    }
    for (const std::size_t i : piece) {
      cells[i] = static_cast<std::uint8_t>((cells[i] & ~kInPiece) | kLarge);
      if (!is_large) filled.push_back(i);
    }
  }
  for (std::uint8_t& cell : cells) cell &= 1;
  for (const std::size_t i : filled) cells[i] = 1;
  return !filled.empty();
}

// The cells inside maximal disks wider than the widest line: the ink that
// stays a filled region. Empty when there is none. The disks' union is
// found over the box they can reach, not over the whole grid.
std::vector<std::uint8_t> wide_regions(const InkGrid& grid, const SquaredDistances& squared_distance,
                                       double max_stroke_width) {
  // A line w pixels wide has a ridge between w / 2 and (w + 1) / 2 from the
  // background's centres.
  const double core_radius = 0.5 * (max_stroke_width + 1);
  const double core_squared = core_radius * core_radius;
  const int columns = grid.stride();
  const int rows = grid.height + 2;
  int left = columns, right = -1, bottom = rows, top = -1;
  std::uint16_t deepest = 0;
  for (std::size_t i = 0; i < squared_distance.size(); ++i) {
    if (squared_distance[i] <= core_squared) continue;
    const int x = static_cast<int>(i % static_cast<std::size_t>(columns));
    const int y = static_cast<int>(i / static_cast<std::size_t>(columns));
    left = std::min(left, x);
    right = std::max(right, x);
    bottom = std::min(bottom, y);
    top = y;
    deepest = std::max(deepest, squared_distance[i]);
  }
  if (right < 0) return {};
  // A pixel more than the disk itself, so that the region takes in the
  // staircase along its edge.
  const auto disk_radius = [](std::uint16_t squared) { return std::sqrt(static_cast<double>(squared)) + 1; };
  const int reach = static_cast<int>(disk_radius(deepest)) + 1;
  left = std::max(0, left - reach);
  right = std::min(columns - 1, right + reach);
  bottom = std::max(0, bottom - reach);
  top = std::min(rows - 1, top + reach);
  const int box_columns = right - left + 1;
  const int box_rows = top - bottom + 1;
  const auto box_cell = [&](int x, int y) {
    return static_cast<std::size_t>(y - bottom) * static_cast<std::size_t>(box_columns) + static_cast<std::size_t>(x - left);
  };
  const auto grid_cell = [&](int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(x);
  };
  std::vector<std::int32_t> squared_reach(static_cast<std::size_t>(box_columns) * static_cast<std::size_t>(box_rows), 0);
  for (int y = bottom; y <= top; ++y) {
    for (int x = left; x <= right; ++x) {
      const std::uint16_t d = squared_distance[grid_cell(x, y)];
      if (d <= core_squared) continue;
      const double r = disk_radius(d);
      squared_reach[box_cell(x, y)] = static_cast<std::int32_t>(r * r);
    }
  }
  const std::vector<std::uint8_t> inside = inside_disks(std::move(squared_reach), box_columns, box_rows);
  std::vector<std::uint8_t> regions(grid.cells.size(), 0);
  for (int y = bottom; y <= top; ++y) {
    for (int x = left; x <= right; ++x) regions[grid_cell(x, y)] = inside[box_cell(x, y)] & grid.cells[grid_cell(x, y)];
  }
  return regions;
}

// The regions on a raster of the whole page's size, so that the tracing
// library sees them where they lie and its outlines need no shift.
BitmapPtr bitmap_of_regions(const InkGrid& grid, const std::vector<std::uint8_t>& regions, int width, int height) {
  BitmapPtr bitmap = new_bitmap(width, height);
  if (!bitmap) throw std::bad_alloc();
  for (int y = grid.bottom; y < grid.bottom + grid.height; ++y) {
    for (int x = grid.left; x < grid.left + grid.width; ++x) {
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
  times = {};
  auto lap = Clock::now();
  const auto record = [&lap](double& into) {
    const auto now = Clock::now();
    into += std::chrono::duration<double, std::milli>(now - lap).count();
    lap = now;
  };

  InkGrid grid = ink_grid_of(bitmap);
  const std::vector<PixelBox> groups = ink_groups(grid, settings.turd_size);
  record(times.cleaning);

  // Each group on a grid of its own box, up to its skeleton graph; the
  // wide regions are gathered on the whole grid.
  std::vector<std::uint8_t> regions;
  std::vector<SkeletonGraph> graphs;
  graphs.reserve(groups.size());
  for (const PixelBox& box : groups) {
    InkGrid part = ink_grid_within(grid, box);
    // A hole lies inside the box of the piece round it; the whole grid gets
    // the filled holes too, for the strokes' sections across the ink.
    if (fill_small_holes(part, settings.turd_size)) put_back(part, grid);
    record(times.cleaning);
    const SquaredDistances squared_distance = squared_distance_to_background(part);
    std::vector<std::uint8_t> part_regions = wide_regions(part, squared_distance, settings.max_stroke_width);
    record(times.distances);
    std::vector<std::uint8_t> skeleton = thin_by_distance(part, squared_distance);
    release_line_meetings(part, squared_distance, skeleton, settings.max_stroke_width, part_regions);
    if (!part_regions.empty() && regions.empty()) regions.assign(grid.cells.size(), 0);
    for (std::size_t i = 0; i < part_regions.size(); ++i) {
      if (!part_regions[i]) continue;
      skeleton[i] = 0;
      regions[grid.cell(part.x_of(i), part.y_of(i))] = 1;
    }
    record(times.thinning);
    graphs.push_back(skeleton_graph(part, std::move(skeleton), squared_distance));
    move_to_grid(part, grid, graphs.back());
    record(times.graph);
  }
  SkeletonGraph graph = joined_graphs(std::move(graphs));
  prune_spurs(grid, graph, kSpurWidths);
  merge_close_junctions(grid, graph);
  merge_junction_clusters(grid, graph, kClusterSpanRadii);
  dissolve_two_way_nodes(graph);
  prune_spurs(grid, graph, kSpurWidths);
  cut_shared_tips(grid, graph);
  record(times.graph);

  StrokeFitting fitting;
  fitting.tolerance = settings.stroke_tolerance;
  fitting.regions = regions.empty() ? nullptr : &regions;
  fitting.shortest_region_branch = settings.max_stroke_width;
  layer->strokes = strokes_from_graph(grid, graph, fitting);
  record(times.strokes);

  if (regions.empty()) return true;
  BitmapPtr region_bitmap = bitmap_of_regions(grid, regions, bitmap.w, bitmap.h);
  layer->state.reset(potrace_trace(&region_params, region_bitmap.get()));
  record(times.regions);
  return layer->state && layer->state->status == POTRACE_STATUS_OK;
}
