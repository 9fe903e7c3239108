// Outlines of lines and cubic Beziers as rings of points, for formats
// without curves. Each Bezier is cut into n equal steps of its parameter,
// n the least for which the chords stay within the tolerance by the bound
// on the second derivative (a chord of a step h strays at most
// h^2/8 * max|B''|, and max|B''| <= 6 * the larger second difference of the
// control points). The points of a curve do not depend on the direction
// it is drawn in: a boundary shared by two regions, drawn forwards by one
// and backwards by the other, gives both the very same points.
#pragma once

#include <vector>

#include <potracelib.h>

// Subdivisions of the cubic p0, p1, p2, p3 for the tolerance (> 0).
int bezier_steps(const potrace_dpoint_t& p0, const potrace_dpoint_t& p1, const potrace_dpoint_t& p2,
                 const potrace_dpoint_t& p3, double tolerance);

// The closed ring of a curve as the tracing library gives it: from the end
// of its last segment round to the same point again, without a point
// repeated in a row.
std::vector<potrace_dpoint_t> flatten_outline(const potrace_curve_t& curve, double tolerance);
