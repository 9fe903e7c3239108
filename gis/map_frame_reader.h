// Where an image lies on the map: nothing to read for most images (found
// cheaply, without the GIS library), otherwise what the GIS plugin reads
// from the image's GeoTIFF tags or its world file and .prj.
#pragma once

#include <optional>
#include <string>

#include "trace/map_frame.h"

// True with `frame` filled (georeferenced or not); false with `error`
// naming the file and the cause: the plugin is missing, a world file does
// not parse, the coordinate reference system is unknown.
bool read_map_frame(const std::string& image_path, MapFrame* frame, std::string* error);

// The nodata value a GeoTIFF stores for its values, left empty for any other
// image. False with `error` set as read_map_frame sets it.
bool read_stored_nodata(const std::string& image_path, std::optional<double>* nodata, std::string* error);
