// The pixels along a fitted boundary chain that its curve puts on the
// wrong side. A pixel whose centre lies between the chain's pixel edges and
// its fitted curve is about half or more on the other side: drawn with the
// region it does not belong to. Along the edge of transparency that covers
// a transparent pixel or leaves an opaque one out, which a smooth curve
// does at every one-pixel step it rounds off.
#pragma once

#include <cstdint>

#include "planar/boundary_fit.h"
#include "planar/boundary_graph.h"

// The curve is flattened as the clearance check flattens it (eight chords
// per cubic); a pixel counts when its centre lies inside the area the
// curve and the pixel edges enclose between them (nonzero winding), and
// with `on_curve` also when the curve passes through its centre: drawn
// half on each side, a renderer's rounding decides which.
struct MisplacedPixels {
  std::int64_t left = 0;   // pixels of the region on the chain's left now right of its curve
  std::int64_t right = 0;  // and the other way round
};
MisplacedPixels misplaced_pixels(const BoundaryGraph& graph, const BoundaryChain& chain, const FittedChain& fitted,
                                 bool on_curve);
