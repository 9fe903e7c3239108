// Merging the regions of a palettized picture that cost more to draw than
// they add to its likeness. A region (pixels of one index connected by
// their edges) that merges into a neighbour takes that neighbour's colour:
// the squared error grows by its area times the squared colour distance
// between the two, and the boundary between them, which the drawing would
// spend its nodes on, goes. A merge that adds less error per pixel edge of
// boundary than a bound is made, the cheapest first, each region priced
// again as its neighbours change: the stepwise optimisation of Beaulieu and
// Goldberg ("Hierarchy in picture segmentation: a stepwise optimization
// approach", IEEE PAMI 11(2), 1989), with a rate-distortion price and the
// palette kept fixed. Photographs lose the blotches into which the fitted
// palette cuts their noise, and gradients their narrowest bands, which take
// most of a drawing's bytes and show little; strong details (text, thin
// lines, highlights) and large areas stay.
#pragma once

#include <array>
#include <cstdint>

// Squared colour distance, the mean over the three channels of the squared
// difference of 0xRRGGBB colours: the error per pixel, in the units of a
// PSNR's mean squared error, of one colour drawn for the other.
double colour_distance_squared(int a, int b);

// Merges, in place, the regions of `indexes` (`width` x `height`, row by
// row) whose cheapest merge adds less than `max_error_per_edge` (squared
// levels times pixels) to the picture's squared error per pixel edge of
// boundary it removes, a region at a time from the cheapest; `colors` holds
// each index's 0xRRGGBB. Pixels of
// `fixed_index` (when 0 to 255) neither merge nor take a merged region in.
// False when memory is short; the indexes are then unchanged.
bool merge_faint_regions(std::uint8_t* indexes, int width, int height, const std::array<int, 256>& colors,
                         double max_error_per_edge, int fixed_index = -1);
