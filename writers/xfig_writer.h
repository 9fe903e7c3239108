// The XFig writer: one traced raster as an XFig 3.2 drawing, a compound of
// closed approximated splines whose control points are the Bezier control
// points. Holes are painted over their outlines in the hole colour, nearer
// to the viewer, so the drawing is always opaque. In the colour modes every
// layer colour gets a user colour of its own, and the outlines and holes of
// all layers are painted larger regions first. Strokes are open polylines
// (closed polygons for loops) with round caps and joins, drawn above every
// outline.
#pragma once

#include <cstdio>

#include "trace/output_dimensions.h"
#include "trace/path_list.h"

// Writes the whole file and flushes the stream; always 0 (stream errors are
// not reported).
int xfig_page(FILE* out, const PathList& paths, const OutputDimensions& dimensions);
