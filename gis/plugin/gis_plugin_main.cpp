// linovra-gis.so: the converter's GIS plugin, the one place that links
// GDAL. It reads where images lie and writes GIS layers; the converter
// loads it only for an image that is georeferenced or a GIS format.
#include "gis/gis_plugin.h"
#include "gis/plugin/feature_layer_writer.h"
#include "gis/plugin/georeference_reader.h"

namespace {

constexpr GisPlugin kPlugin = {kGisPluginVersion, read_georeference, write_feature_layer};

}  // namespace

extern "C" __attribute__((visibility("default"))) const GisPlugin* linovra_gis_plugin(int version) {
  return version == kGisPluginVersion ? &kPlugin : nullptr;
}
