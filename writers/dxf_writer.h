// The DXF writer: one traced raster as an R10 text drawing in which every
// outline is a closed polyline, every stroke a polyline of its pen's width
// (open unless the stroke is a loop), and every Bezier segment is
// approximated by circular arcs (vertex bulges).
#pragma once

#include <cstdio>

#include <potracelib.h>

#include "trace/output_dimensions.h"
#include "trace/path_list.h"

// Writes the whole file and flushes the stream; always 0 (stream errors are
// not reported).
int dxf_page(FILE* out, const PathList& paths, const OutputDimensions& dimensions);

// Writes the vertices of two tangent arcs that replace the tangent triangle
// from p0 through the corner p1 to p2: the vertex at p0 and the joint of the
// arcs, or only p0 (bulge 0) when the triangle is degenerate. Points are in
// output coordinates.
void dxf_biarc(FILE* out, potrace_dpoint_t p0, potrace_dpoint_t p1, potrace_dpoint_t p2);

// The tangent of half the signed angle between (a, b) and (c, d); 0 when the
// vectors are parallel.
double arc_bulge(double a, double b, double c, double d);

// The index 0 to 254 of the layer palette entry nearest to a 0xRRGGBB colour
// (sum of channel differences); the lowest index wins a tie.
int nearest_palette_index(int color);
