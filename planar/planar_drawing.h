// A planar map of an index raster drawn as path lists: every region of the
// region map (planar/region_map.h) one outline with its holes, in its
// index's colour, each boundary between two regions fitted once
// (planar/boundary_fit.h) and walked by both, in opposite directions, so
// that no gap and no overlap opens between neighbours. The paths are the
// tracing library's records, built and owned here, laid out as the library
// lays out its own: outlines counter-clockwise (y upward) with sign '+',
// holes clockwise with sign '-' as children of their outline, and `next`
// running through each outline followed by its holes. Regions of the
// transparent index are left undrawn; they neither merge into a neighbour
// nor take merged specks in, so that no pixel changes between drawn and
// transparent. A raster without them can have a backdrop: the raster's
// rectangle in the mean colour of the pixels along the regions' boundaries,
// where the seams are, so that a renderer that smooths edges blends each
// seam with a colour of the picture rather than the page's. It is one shape
// more under the regions, so it is drawn only when asked for.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <potracelib.h>

#include "planar/boundary_fit.h"
#include "trace/path_list.h"

struct PlanarRaster {
  const std::uint8_t* pixels = nullptr;  // one palette index per pixel, row y (0 = bottom) at y * width
  int width = 0;
  int height = 0;
  std::array<int, 256> colors{};  // 0xRRGGBB per index
  int transparent_index = -1;
};

struct PlanarSettings {
  int merge_area = 2;  // regions of at most this many pixels merge into their largest neighbour
  bool sharpen_soft_edges = true;  // thin in-between regions join the nearer neighbour
  bool backdrop = false;  // a backdrop under the regions, unless some pixels are transparent
  // Above 0: no boundary strays further than this many pixels from its
  // pixel edges, either way (Hausdorff); a chain that does is fitted again
  // a level nearer its pixels.
  double pixel_distance = 0;
  // The level each chain is first fitted at (planar/boundary_fit.h); the
  // raster's edge is drawn as its pixels lie whatever it is.
  FitLevel first_level = FitLevel::kFitted;
  // Along transparency a pixel whose centre a line passes through counts
  // as misplaced, and polygons that still misplace too many come down to
  // their pixel edges: for pictures whose transparency a renderer shows.
  bool pixel_edges_along_transparency = false;
  FitSettings fit;
};

class PlanarDrawing {
 public:
  // The regions of one palette index, or null when it has none.
  const PathList* list(int index) const { return lists_[static_cast<std::size_t>(index)].first ? &lists_[static_cast<std::size_t>(index)] : nullptr; }
  // The backdrop under the regions (trace/path_list.h), or null when none
  // was asked for or the raster has transparent pixels, which no path may
  // cover.
  const PathList* backdrop() const { return backdrop_list_.first ? &backdrop_list_ : nullptr; }
  int layers() const;
  long paths() const { return static_cast<long>(paths_.size()); }

 private:
  friend bool draw_planar_map(const PlanarRaster& raster, const PlanarSettings& settings, PlanarDrawing* drawing);

  std::vector<potrace_path_t> paths_;
  std::unique_ptr<int[]> tags_;
  std::unique_ptr<potrace_dpoint_t[][3]> points_;
  std::array<PathList, 256> lists_{};
  struct Backdrop {
    potrace_path_t path{};
    int tags[4] = {};
    potrace_dpoint_t points[4][3] = {};
  };
  std::unique_ptr<Backdrop> backdrop_;
  PathList backdrop_list_;
};

// Draws the raster's planar map, fitting the boundaries on every core.
// False when memory is short.
bool draw_planar_map(const PlanarRaster& raster, const PlanarSettings& settings, PlanarDrawing* drawing);
