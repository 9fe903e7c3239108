// The seam between the converter and its GIS plugin (linovra-gis.so, the
// only code that links GDAL): a table of two operations, looked up by one
// exported symbol. Everything that crosses it is a plain record of ours,
// so the plugin needs none of the converter's libraries and shares none of
// its process-wide state.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "gis/georeference_probe.h"
#include "trace/map_frame.h"
#include "trace/output_dimensions.h"
#include "trace/path_list.h"

// Bumped whenever a record below changes; the plugin refuses any other.
inline constexpr int kGisPluginVersion = 2;

// The outlines of one colour layer and the class its pixels held in the
// image, when the image's values are classes.
struct FeatureSource {
  const PathList* paths = nullptr;
  bool has_class = false;
  long class_value = 0;
};

// One layer of polygon features: every outline with its holes is a
// feature, the outlines inside its holes features of their own.
struct FeatureLayerJob {
  const char* driver = nullptr;  // the GDAL vector driver
  std::string layer_name;
  std::string output_name;  // for messages
  std::vector<FeatureSource> sources;  // in paint order
  OutputDimensions dimensions;  // raster points to map (or pixel) coordinates
  MapFrame frame;
  bool to_wgs84 = false;      // reproject to WGS 84 longitude and latitude
  double flatten_tolerance = 0;  // pixels
};

struct GisPlugin {
  int version;
  // Reads the georeferencing the hint found. True with `frame` filled (not
  // georeferenced when the image holds tags but no transform); false with
  // `error` naming the file and the cause.
  bool (*read_map_frame)(const GeoreferenceHint& hint, MapFrame* frame, std::string* error);
  // Writes the whole layer to `out`; false with `error` set and nothing
  // written.
  bool (*write_feature_layer)(const FeatureLayerJob& job, FILE* out, std::string* error);
};

// The plugin's one exported symbol: its table, or null when it was built
// for another version of the table.
extern "C" {
using GisPluginEntry = const GisPlugin* (*)(int version);
}
inline constexpr const char* kGisPluginSymbol = "linovra_gis_plugin";
