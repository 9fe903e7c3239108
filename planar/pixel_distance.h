// Whether a fitted boundary chain keeps near its pixel edges: the largest
// distance from any point of its drawn line (the half edges to its nodes
// included, curves flattened as the clearance check flattens them) to the
// pixel-edge path, and from any point of that path back to the line, the
// Hausdorff distance of the two, is at most a limit. Each point's distance
// changes by no more than the distance walked, so each line is walked in
// steps as long as its last point's margin below the limit: the check is
// exact for the flattened line, without sampling it finely everywhere.
#pragma once

#include <span>

#include "planar/boundary_fit.h"
#include "planar/boundary_graph.h"

// `pixels` are the chain's grid points as chain_points() gives them. A
// point whose margin is under a twentieth of a pixel counts as straying.
bool keeps_near_pixels(std::span<const GridPoint> pixels, bool closed, const FittedChain& fitted, double limit);
