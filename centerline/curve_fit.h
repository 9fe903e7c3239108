// Fits a run of points with straight segments and cubic Béziers, each
// within a tolerance of the points, by Schneider's method ("An Algorithm
// for Automatically Fitting Digitized Curves", Graphics Gems, 1990): a
// least-squares cubic with fixed end tangents over a chord-length
// parameterisation, improved by Newton steps on the parameters, and split
// at the worst point when it stays too far. A run that a straight segment
// already fits becomes that segment.
#pragma once

#include <vector>

#include "centerline/vec2.h"
#include "trace/stroke_list.h"

// Appends to `segments` the pieces from points.front() to points.back().
// `start_tangent` points from the first point into the run, `end_tangent`
// from the last point back into it; either may be (0, 0) to be estimated
// from the points.
void fit_points(const std::vector<Vec2>& points, Vec2 start_tangent, Vec2 end_tangent, double tolerance,
                std::vector<StrokeSegment>& segments);

// The largest distance from the points to the piece, sampled finely
// (for the tests and the fitting's own checks).
double distance_to_segment(Vec2 start, const StrokeSegment& segment, Vec2 p);
