// From the cleaned skeleton graph to strokes. At every junction the
// branches that continue one another most nearly straight are paired, so
// that the lines of an X run through the crossing and the through line of
// a T stays whole; each chain of paired edges becomes one stroke, and a
// chain that comes back to its start a closed one. Along each chain the
// cells are centred on the ink (centerline/centring.h), the sections that
// cross other ink (near junctions and corners) are set aside, the ends are
// placed (a free end at the centre of its cap, a branch of a T on the
// centre of the through line, the branches of a Y on the point where their
// lines meet), and the points are fitted with segments and Béziers.
#pragma once

#include <cstdint>
#include <vector>

#include "centerline/ink_grid.h"
#include "centerline/skeleton_graph.h"
#include "trace/stroke_list.h"

struct StrokeFitting {
  double tolerance = 1.0;  // how far a fitted piece may stray from the centred points, in pixels
  // Cells drawn as filled regions instead (1), laid out like the grid's
  // cells; empty when there are none. A chain ending at one reaches into it.
  const std::vector<std::uint8_t>* regions = nullptr;
  double shortest_region_branch = 0;  // shorter branches out of a region are part of its shape
};

std::vector<Stroke> strokes_from_graph(const InkGrid& grid, const SkeletonGraph& graph,
                                       const StrokeFitting& fitting);
