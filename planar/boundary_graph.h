// The boundaries of a region map as a graph: every pixel edge between two
// regions (or between a region and the outside of the raster) belongs to
// exactly one chain. A chain runs along pixel edges between two nodes,
// grid points where three or more regions meet, or it is a closed loop
// that meets no node. At a grid point where a diagonal of pixels is
// connected (CornerLink) the boundaries pass on both sides of the link
// without meeting there.
#pragma once

#include <cstdint>
#include <vector>

#include "planar/region_map.h"

enum class StepDirection : std::uint8_t { kRight, kUp, kLeft, kDown };

struct GridPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const GridPoint&) const = default;
};

GridPoint step_from(GridPoint p, StepDirection d);

inline constexpr std::int32_t kOutside = -1;

struct BoundaryChain {
  GridPoint start;
  std::int64_t first_step = 0;  // in BoundaryGraph::steps
  std::int32_t steps = 0;
  std::int32_t left = kOutside;   // the region on the left of the walk
  std::int32_t right = kOutside;  // and on its right
  bool closed = false;            // a loop: it ends where it starts, at no node
  // Twice the signed area that the walk sweeps about the origin, the sum of
  // the cross products of its consecutive points: a region's rings add
  // these up to twice their area.
  std::int64_t twice_area = 0;
  // Points of the walk (0 = start) where it passes a connected diagonal,
  // in BoundaryGraph::link_points.
  std::int64_t first_link = 0;
  std::int32_t links = 0;

  GridPoint end(const std::vector<StepDirection>& all_steps) const;
};

struct BoundaryGraph {
  std::vector<BoundaryChain> chains;
  std::vector<StepDirection> steps;
  std::vector<std::int32_t> link_points;
};

// False when memory is short.
bool build_boundary_graph(const RegionMap& map, BoundaryGraph* graph);

// The points of a chain, start and end included (a loop repeats its start).
std::vector<GridPoint> chain_points(const BoundaryGraph& graph, const BoundaryChain& chain);
