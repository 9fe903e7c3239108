// Reads where an image lies through GDAL: the transform and coordinate
// reference system of a GeoTIFF's own tags, else the world file beside the
// image with the .prj beside it.
#pragma once

#include <string>

#include "gis/georeference_probe.h"
#include "trace/map_frame.h"

bool read_georeference(const GeoreferenceHint& hint, MapFrame* frame, std::string* error);
