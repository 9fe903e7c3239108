// Exact squared Euclidean distance transforms over the cells of an ink
// grid, by the lower envelope of parabolas of Felzenszwalb and
// Huttenlocher ("Distance Transforms of Sampled Functions", Theory of
// Computing 8, 2012): one pass along the columns, one along the rows, each
// linear in the cells.
#pragma once

#include <cstdint>
#include <vector>

#include "centerline/ink_grid.h"

// Squared distances in 16 bits: a page has millions of cells, and the
// distances that tell lines apart are a few pixels. Distances of 256
// pixels and more are all kFarSquared; ink that wide is a region anyway.
using SquaredDistances = std::vector<std::uint16_t>;
inline constexpr std::uint16_t kFarSquared = 65535;

// For every cell the squared distance from its centre to the centre of the
// nearest background cell (0 on the background), at most kFarSquared.
SquaredDistances squared_distance_to_background(const InkGrid& grid);

// For every cell of a grid of `columns` x `rows` cells, laid out row by
// row, whether it lies strictly inside one of the disks that are centred on
// the cells with a positive `squared_radius` (each cell's own disk): the
// union of disks, found as a distance transform whose sources start below
// zero. The radii's vector is taken over as the working values, which need
// no second copy; a caller keeps it to the box its disks can reach.
std::vector<std::uint8_t> inside_disks(std::vector<std::int32_t> squared_radius, int columns, int rows);
