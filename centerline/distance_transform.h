// Exact squared Euclidean distance transforms over the cells of an ink
// grid, by the lower envelope of parabolas of Felzenszwalb and
// Huttenlocher ("Distance Transforms of Sampled Functions", Theory of
// Computing 8, 2012): one pass along the columns, one along the rows, each
// linear in the cells.
#pragma once

#include <cstdint>
#include <vector>

#include "centerline/ink_grid.h"

// Distances at or beyond this square are reported as this value: no
// stroke is that wide, and the sums stay within 32 bits on any raster.
inline constexpr std::int32_t kFarSquared = 1 << 30;

// For every cell the squared distance from its centre to the centre of the
// nearest background cell (0 on the background), at most kFarSquared.
std::vector<std::int32_t> squared_distance_to_background(const InkGrid& grid);

// For every cell whether it lies strictly inside one of the disks that are
// centred on the cells with a positive `squared_radius` (each cell's own
// disk): the union of disks, found as a distance transform whose sources
// start below zero. Both vectors are laid out like the grid's cells.
std::vector<std::uint8_t> inside_disks(const InkGrid& grid, const std::vector<std::int32_t>& squared_radius);
