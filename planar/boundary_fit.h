// Fits one boundary chain with straight segments and cubic Bezier curves,
// after the method of P. Selinger, "Potrace: a polygon-based tracing
// algorithm" (2003): the optimal polygon (fewest edges that pass within
// half a pixel of every point, then the least penalty), vertices adjusted
// to the least-squares lines of their edges within the unit square around
// each, a corner or a curve at each vertex by the corner threshold
// alphamax, and runs of curves joined where the joined curve strays no
// further than opttolerance. Adapted to chains between nodes: their end
// points stay where they are, shared by every chain that meets there, and
// the chain is fitted once for both regions along it. Closed chains (loops)
// are fitted as closed outlines. Grid points where a connected diagonal
// passes keep their vertex on the side of the pixel the chain turns
// around, so that the link keeps a width.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <potracelib.h>

#include "planar/boundary_graph.h"

// How closely a chain keeps to its pixels. A chain whose fitted lines come
// too near other lines of the map (planar/clearance.h) is fitted again a
// level lower, where lines keep nearer to the pixel edges, down to the
// pixel edges themselves, which never cross.
enum class FitLevel : std::uint8_t {
  kFitted,    // as the settings ask
  kUnjoined,  // no runs of curves joined into one
  kPolygon,   // the optimal polygon with a corner at every vertex
  // Only for drawings kept within a pixel of their pixel edges, between the
  // polygon and the pixel edges: the fewest straight lines between grid
  // points of the chain that pass within kNearPixelsReach of every grid
  // point they span, in each coordinate, neither moved nor straightened.
  kNearPixels,
  kPixels,  // the pixel edges, a corner at every turn
};

// How far, in each coordinate, a kNearPixels line may pass from the grid
// points it spans: a line at 45 degrees then keeps within 0.92 px of them.
inline constexpr double kNearPixelsReach = 0.65;

struct FitSettings {
  double alpha_max = 1.0;
  bool optimize_curves = true;
  double opt_tolerance = 0.2;
  // Above 0, for drawings in straight lines only: each chain fitted above
  // kNearPixels becomes the fewest straight lines (Douglas-Peucker, its
  // nodes fixed) that keep within this many pixels of its fitted curves and
  // its half edges to its nodes.
  double straight_tolerance = 0;
  // Above 0, for drawings in straight lines kept within this many pixels of
  // their pixel edges: each chain fitted at kPolygon is thinned within it
  // (planar/corner_thinning.h), where no pixel beside it goes wrong.
  double thinning_limit = 0;
};

// One segment as the tracing library lays it out: POTRACE_CORNER runs
// straight to c[1] and on to c[2]; POTRACE_CURVETO is a cubic through the
// controls c[0] and c[1] to c[2]. Each starts where the one before ends.
// Straight lines are laid out two to a corner, an odd last one as a cubic
// with its controls on the line.
struct FittedSegment {
  int tag = POTRACE_CORNER;
  potrace_dpoint_t c[3] = {};
};

// A fitted chain. An open chain's curve runs between the midpoints of its
// polygon's first and last edges, `head` and `tail`: the half edges from
// there to the nodes are left to the outlines that pass each node, which
// turn there with a corner (one segment per node, as at any corner);
// straightened, it runs between its first and last corners. A closed
// chain's segments form a closed outline that starts at the end of its last
// segment, and head and tail are that point.
struct FittedChain {
  std::vector<FittedSegment> segments;
  potrace_dpoint_t head = {0, 0};
  potrace_dpoint_t tail = {0, 0};
};

// `points` are the chain's grid points, start and end included (a closed
// chain repeats its start at the end); `link_points` index the points where
// a connected diagonal passes. The raster's edge is fitted at kPixels.
FittedChain fit_boundary(std::span<const GridPoint> points, bool closed, FitLevel level,
                         std::span<const std::int32_t> link_points, const FitSettings& settings);

// Straight lines from `start` through `corners`, laid out as a straightened
// chain lays them out.
std::vector<FittedSegment> straight_segments(potrace_dpoint_t start, std::span<const potrace_dpoint_t> corners);

// Leaves out the corners of a chain fitted at kNearPixels or kPixels where
// its lines run straight on (the middles of its polygon's edges, an open
// chain's head and tail): the same lines in fewer points, for drawings in
// straight lines once every chain is fitted. `points` as for fit_boundary.
void drop_straight_corners(FittedChain& fitted, std::span<const GridPoint> points, bool closed);
