// Whether an image says where it lies on the Earth, found without reading
// it: GeoTIFF tags in a TIFF's first directory, or a world file (and a .prj)
// beside it under the names GIS programs give them. Only an image with
// something to read is handed to the GIS library.
#pragma once

#include <string>
#include <vector>

struct GeoreferenceHint {
  std::string image;
  bool geotiff_tags = false;  // a TIFF whose first directory holds GeoTIFF tags
  std::string world_file;     // beside the image, empty when there is none
  std::string prj_file;       // the coordinate reference system beside it, or empty

  bool found() const { return geotiff_tags || !world_file.empty(); }
};

GeoreferenceHint probe_georeference(const std::string& image_path);

// The world file names an image may have, most specific first: for
// "map.png" map.pgw, map.pngw and map.wld (each also in lower and upper
// case when the extension is written otherwise).
std::vector<std::string> world_file_candidates(const std::string& image_path);
