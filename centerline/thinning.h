// Distance-ordered homotopic thinning: ink cells are peeled off in the
// order of their distance to the background, nearest first, each only when
// it is a simple point (removing it splits no ink and opens no hole:
// 8-connected ink, 4-connected background) and not the end of a line, as
// in Pudney, "Distance-Ordered Homotopic Thinning: A Skeletonization
// Algorithm for 3D Digital Images", Computer Vision and Image Understanding
// 72(3), 1998. What stays is a skeleton one cell thin that runs along the
// ridge of the distance transform, keeps every line and loop of the ink,
// and ends at the centre of each line's end cap.
#pragma once

#include <cstdint>
#include <vector>

#include "centerline/distance_transform.h"
#include "centerline/ink_grid.h"

// The eight neighbours of a cell, counter-clockwise from the east.
inline constexpr int kNeighbourDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
inline constexpr int kNeighbourDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// The ring of 8 neighbours of cell `i` as a bit mask (bit k: neighbour k
// is set in `cells`).
std::uint8_t neighbour_mask(const std::vector<std::uint8_t>& cells, std::size_t i, int stride);

// Whether a set cell with the neighbours `mask` can be cleared without
// changing the topology.
bool is_simple_point(std::uint8_t mask);

// The skeleton of the ink: 1 on its cells, 0 elsewhere, laid out like the
// grid's cells. `squared_distance` is the grid's distance transform.
std::vector<std::uint8_t> thin_by_distance(const InkGrid& grid, const SquaredDistances& squared_distance);
