// Wide ink where lines meet: two lines that run side by side into a
// crossing, or several lines that meet at one point, make ink wider than
// the widest line, which the wide regions take for a filled area that cuts
// the lines short. A region that at least three lines leave, that is no
// deeper than the two widest of them side by side or than lines meeting at
// one point at even angles leave solid, and that covers no more than a few
// disks of its depth, is such a meeting: it goes back to the lines, and
// their skeleton runs through it. A filled area, a dot or a solid arrow
// head is deeper than the lines that leave it, or has fewer; a small star
// drawn with a wide pen, solid but for the hole in its middle, is larger.
#pragma once

#include <cstdint>
#include <vector>

#include "centerline/distance_transform.h"
#include "centerline/ink_grid.h"

// Clears the meetings of lines from `regions` (1 on the cells of wide
// regions, laid out like the grid); `skeleton` is the thinned ink, through
// the regions too.
void release_line_meetings(const InkGrid& grid, const SquaredDistances& squared_distance,
                           const std::vector<std::uint8_t>& skeleton, double max_stroke_width,
                           std::vector<std::uint8_t>& regions);
