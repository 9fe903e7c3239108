// The skeleton graphs of the ink groups of a grid (centerline/ink_groups.h)
// joined into the graph that the whole grid gives: the same nodes and
// edges, numbered as a scan of the whole grid numbers them, so that the
// clean-up and the strokes, which visit them in that order, do exactly
// what they do on the whole grid.
#pragma once

#include <vector>

#include "centerline/ink_grid.h"
#include "centerline/skeleton_graph.h"

// Renumbers the cells of `graph`, found on `part`, as cells of `whole`,
// the grid that `part` was cut from.
void move_to_grid(const InkGrid& part, const InkGrid& whole, SkeletonGraph& graph);

// The graphs of the groups, each as skeleton_graph made it and moved to
// the whole grid, as one graph.
SkeletonGraph joined_graphs(std::vector<SkeletonGraph> graphs);
