// Corners along a run of centred points: where the direction turns by a
// large angle within a short stretch and then holds, which a curve does not
// (its turn keeps growing with the stretch). The points near a corner were
// centred on ink that belongs to both of its sides, so they are replaced by
// the corner itself, where the lines fitted to the two sides meet: a sharp
// corner of the ink stays sharp, and the tip of a V is not cut off. A
// corner's sides are straight (a curl as tight as the pen turns as fast,
// but all along), and where its sides meet beyond the ink the turn was
// round: it ends at the centre of its cap instead.
#pragma once

#include <cstddef>
#include <vector>

#include "centerline/ink_grid.h"
#include "centerline/vec2.h"

// The run with each corner's neighbourhood replaced by the corner point
// (`grid` holds the ink the run was centred on);
// `corners` receives their indexes in the returned run, in order. For a
// closed run (the last point joins the first) no index wraps around.
std::vector<Vec2> sharpen_corners(const InkGrid& grid, const std::vector<Vec2>& run, double width, std::vector<std::size_t>* corners);
