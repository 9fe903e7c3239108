// What the writers share to draw the open strokes of a path list: the
// colour a stroke takes, how a placement scales the pen, and a stroke's
// centre line cut into straight pieces for the writers and the renderer that
// draw nothing but straight lines.
#pragma once

#include <functional>
#include <vector>

#include <potracelib.h>

#include "trace/output_dimensions.h"
#include "trace/path_list.h"

// Strokes take the foreground colour in black and white, their list's colour
// in the colour modes, as the outlines do.
int stroke_color(const PathList& list);

// How much the placement's linear part lengthens the pen's width: the square
// root of its area factor, so that under a stretched placement the round
// pen keeps the area it covers.
double pen_scale(const PlacementTransform& placement);

// The centre line from the start point to the last end point, every point
// mapped through `place`, each cubic cut into equal steps that stay within
// `tolerance` (in placed units) of the curve. A stroke without segments
// gives its start point twice, so that a round pen still draws a dot.
std::vector<potrace_dpoint_t> stroke_polyline(const Stroke& stroke,
                                              const std::function<potrace_dpoint_t(const potrace_dpoint_t&)>& place,
                                              double tolerance);
