// The GeoJSON writer: one traced raster as a FeatureCollection in which
// every connected shape is a Polygon feature, its outline the first ring and
// its holes the further rings, and every stroke a LineString feature (a
// Point for a dot) after the shapes of its list. Bezier segments become
// eight sampled points. The colour layers of the layer table follow the
// list's features; in the colour modes every Polygon's properties hold its
// layer colour as "fill": "#rrggbb", in black and white the properties are
// empty. A stroke's properties hold its pen's width as "stroke-width" and,
// in the colour modes, its colour as "stroke".
#pragma once

#include <cstdio>

#include "trace/output_dimensions.h"
#include "trace/path_list.h"

// Writes the whole file and flushes the stream; always 0 (stream errors are
// not reported).
int geojson_page(FILE* out, const PathList& paths, const OutputDimensions& dimensions);
