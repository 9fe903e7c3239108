// Sub-pixel positions along a skeleton chain. The ink is read as the
// bilinear interpolation of its cells (1 on ink, 0 on background), whose
// half level runs through the middle between an ink cell and a background
// cell; each skeleton cell is moved along the chain's normal to the
// midpoint of the two places where that level is crossed, and the distance
// between them is the line's width there.
#pragma once

#include <vector>

#include "centerline/ink_grid.h"
#include "centerline/vec2.h"

// The interpolated ink at a point (raster coordinates, y upward).
double ink_level(const InkGrid& grid, Vec2 p);

// How far from `from` (on the ink) along the unit `direction` the ink level
// falls below one half; `limit` when it does not within that distance.
double distance_to_edge(const InkGrid& grid, Vec2 from, Vec2 direction, double limit);

struct CentredPoint {
  Vec2 at;
  double width = 0;       // across the line
  double offset = 0;      // how far the skeleton cell lay from the middle
  bool reliable = false;  // both edges found, and the section not across other ink
};

// The chain's cell centres moved to the middle of the line, each along the
// normal of the chain around it. `limit` bounds the search for the edges.
std::vector<CentredPoint> centre_chain(const InkGrid& grid, const std::vector<Vec2>& cells, double limit);
