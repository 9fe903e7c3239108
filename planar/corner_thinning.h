// Thins a boundary chain drawn in straight lines: its corners go, the
// flattest first (the least area of the triangle a corner makes with its
// neighbours, after M. Visvalingam and J. D. Whyatt, "Line generalisation by
// repeated elimination of points", 1993), as long as the lines keep within
// a limit of the chain's pixel edges both ways and put no pixel beside the
// chain on the wrong side that was on the right one. Ragged boundaries wander
// a pixel either side of their line at the scale of a pixel; the polygon
// that keeps within half a pixel of them turns at most of those bumps, which
// a one-pixel band can leave out where they hold no pixel.
#pragma once

#include <optional>
#include <span>

#include "planar/boundary_fit.h"
#include "planar/boundary_graph.h"

// `points` are the chain's grid points as chain_points() gives them;
// `fitted` is the chain in straight lines, straightened. Each removal is
// checked along the part of the chain it changes; the caller checks the
// whole chain once thinned. Nothing when no corner can go.
std::optional<FittedChain> thin_corners(std::span<const GridPoint> points, bool closed, const FittedChain& fitted,
                                        double limit);
