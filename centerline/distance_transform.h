// Exact squared Euclidean distance transforms over the cells of an ink
// grid, by the lower envelope of parabolas of Felzenszwalb and
// Huttenlocher ("Distance Transforms of Sampled Functions", Theory of
// Computing 8, 2012): one pass along the columns, one along the rows, each
// linear in the cells.
#pragma once

#include <cstddef>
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

// A disk centred on a cell of an ink grid.
struct Disk {
  std::size_t cell;
  std::int64_t squared_radius;
};

// For every cell of the grid whether it lies strictly inside one of
// `disks`: the union of disks, found as a distance transform whose sources
// start below zero, over the box the disks reach only (a page's worth of
// 64-bit values would cost eight times the grid). Laid out like the grid's
// cells.
std::vector<std::uint8_t> inside_disks(const InkGrid& grid, const std::vector<Disk>& disks);
