// The ink of a grid cut into groups that can be traced apart: every
// 8-connected piece of ink lies wholly in one group, and no group's box
// overlaps another's, so the box of a group holds that group's ink and no
// other. A piece's distances, skeleton and lines depend on that piece
// alone, so tracing each group on a grid of its own box gives what the
// whole grid gives, at a cost that follows the groups' boxes rather than
// the box of all the ink: a colour whose specks are strewn over the page
// costs about its ink, not the page.
#pragma once

#include <vector>

#include "centerline/ink_grid.h"

// A box of raster pixels, bounds included.
struct PixelBox {
  int left = 0;
  int bottom = 0;
  int right = -1;
  int top = -1;
};

// Clears the pieces of at most `largest_speck` cells from the grid (noise)
// and returns the boxes of the groups of the ink that stays. The grid's
// cells are used for marks during the search and hold only ink and
// background again after. Throws std::bad_alloc when memory is short.
std::vector<PixelBox> ink_groups(InkGrid& grid, int largest_speck);

// Writes the cells of `part`, a grid cut from `grid` by ink_grid_within,
// back into `grid`.
void put_back(const InkGrid& part, InkGrid& grid);

// The part of `grid` inside `box` (which lies within the grid's box) as a
// grid of its own, framed by background.
InkGrid ink_grid_within(const InkGrid& grid, const PixelBox& box);
