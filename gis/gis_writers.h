// The GIS writers of the registry: GeoPackage and FlatGeobuf, and GeoJSON
// for drawings on a map. Each writes one layer of polygon features with
// their fill colour, class and area through the GIS plugin; formats without
// curves get each Bezier as points within the render settings'
// flatten_tolerance.
#pragma once

#include <cstdio>

#include "trace/output_dimensions.h"
#include "trace/path_list.h"
#include "trace/writer_entry.h"

int gpkg_page(FILE* out, const PathList& paths, const OutputDimensions& dimensions);
int fgb_page(FILE* out, const PathList& paths, const OutputDimensions& dimensions);

// GeoJSON of a georeferenced image: RFC 7946 (WGS 84 longitude and
// latitude) or, asked for, the map's own coordinate reference system.
extern const WriterEntry map_geojson_writer;

// Whether a writer draws a georeferenced image in map coordinates: the GIS
// writers, GeoJSON and DXF. The others lay the drawing out on their page.
bool writer_draws_on_map(const WriterEntry& writer);

// Whether a writer draws straight lines only, flattening each curve: the
// GIS writers.
bool writer_draws_straight_lines(const WriterEntry& writer);
