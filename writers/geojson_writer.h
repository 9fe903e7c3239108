// The GeoJSON writer: one traced raster as a FeatureCollection in which
// every connected shape is a Polygon feature, its outline the first ring and
// its holes the further rings. Bezier segments become eight sampled points.
#pragma once

#include <cstdio>

#include "trace/output_dimensions.h"
#include "trace/path_list.h"

// Writes the whole file and flushes the stream; always 0 (stream errors are
// not reported).
int geojson_page(FILE* out, const PathList& paths, const OutputDimensions& dimensions);
