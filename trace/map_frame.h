// Where a raster lies on the Earth, as a GIS stores it beside or inside the
// image: an affine transform from pixel to map coordinates and the
// coordinate reference system those are in.
#pragma once

#include <array>
#include <optional>
#include <string>

struct MapFrame {
  bool georeferenced = false;
  // Pixel (column, row counted from the top edge) to map coordinates:
  // x = t[0] + column * t[1] + row * t[2], y = t[3] + column * t[4] + row * t[5].
  std::array<double, 6> transform{0, 1, 0, 0, 0, 1};
  std::string crs_wkt;  // empty when the image names no coordinate reference system
  std::string source;   // the file the frame was read from, for messages
  std::optional<double> nodata;  // the GeoTIFF's value for pixels that hold no data
};

// The coordinate reference system of a drawing on the map: the writer's
// own choice (WGS 84 for GeoJSON, as RFC 7946 asks; the image's for the
// others), the image's, or WGS 84 longitude and latitude.
enum class MapCrs { kWriterDefault, kSource, kWgs84 };
