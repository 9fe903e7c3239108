// Encapsulated PostScript: one file per traced raster, sized to the drawing
// times the output scale, with the colour layers of a colour-layer run.
#pragma once

#include <cstdio>

#include "trace/output_dimensions.h"
#include "trace/path_list.h"

// 0 on success, 1 when memory runs out.
int eps_page(FILE* stream, const PathList& paths, const OutputDimensions& dimensions);
