// The SVG writer: one traced raster as a complete SVG 1.0 document, and the
// path-only variant that puts every outline into a single path element.
#pragma once

#include <cstdio>

#include "trace/output_dimensions.h"
#include "trace/path_list.h"

// Writes the whole document and flushes the stream; always 0 (stream errors
// are not reported).
int svg_page(FILE* out, const PathList& paths, const OutputDimensions& dimensions);

// Sets the render settings' opaque_mode and grouping_mode to 0, which they
// keep until the next conversion, then writes the page as svg_page does.
int gimppath_page(FILE* out, const PathList& paths, const OutputDimensions& dimensions);
