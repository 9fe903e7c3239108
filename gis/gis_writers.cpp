/*
 * Connects the GIS writers' page functions to the plugin. write_layer gathers the render settings,
 * the head path list and each filled slot of the layer table into one FeatureLayerJob, then hands
 * it to the plugin's write_feature_layer. Any failure becomes last_writer_error and a return of 1.
 * The three page functions differ only in the driver name and in whether WGS 84 is their default.
 */
#include "gis/gis_writers.h"

#include <cstring>
#include <string>

#include "gis/gis_plugin_loader.h"
#include "trace/layer_table.h"
#include "trace/render_settings.h"
#include "trace/writer_error.h"

namespace {

// The layer is named after the image ("landcover" for landcover.tif), or
// "regions" when it came from no file.
std::string layer_name(const std::string& image_path) {
  // Worked: "/data/landcover.tif" gives "landcover". ".hidden" keeps its dot because the dot is at
  // 0. "dir/" and an empty path give "regions".
  std::string name = image_path;
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? "regions" : name;
}

int write_layer(FILE* out, const char* driver, bool wgs84_by_default, const PathList& paths,
                const OutputDimensions& dimensions) {
  const RenderSettings& settings = render_settings;
  std::string error;
  // The plugin is looked up for every page; the loader loads it at most once per process.
  const GisPlugin* plugin = gis_plugin(&error);
  if (!plugin) {
    last_writer_error = "cannot write " + settings.output_path + ": " + error;
    return 1;
  }
  FeatureLayerJob job;
  job.driver = driver;
  job.layer_name = layer_name(settings.source_path);
  job.output_name = settings.output_path;
  job.dimensions = dimensions;
  job.frame = settings.map_frame;
  // kWgs84 always asks for WGS 84; kWriterDefault asks for it only where wgs84_by_default is true,
  // which here is GeoJSON.
  const bool wgs84 = settings.map_crs == MapCrs::kWgs84 || (settings.map_crs == MapCrs::kWriterDefault && wgs84_by_default);
  // An image that is not georeferenced keeps its own coordinates whatever the setting.
  job.to_wgs84 = wgs84 && job.frame.georeferenced;
  job.flatten_tolerance = settings.flatten_tolerance;
  // The head list and the layers waiting in the table, in paint order.
  const auto source_of = [&](const PathList& list) {
    // A class is set only when class_values is on and the list has a palette index of 0 or more;
    // otherwise the class field stays unset.
    const bool has_class = settings.class_values && list.palette_index >= 0;
    return FeatureSource{&list, has_class, has_class ? list.palette_index : 0};
  };
  job.sources.push_back(source_of(paths));
  // Empty slots give null and are skipped, so the sources keep slot order behind the head list.
  for (int i = 0; i < LayerTable::kSlots; ++i) {
    if (const PathList* layer = layer_table.slot(i)) job.sources.push_back(source_of(*layer));
  }
  if (!plugin->write_feature_layer(job, out, &error)) {
    last_writer_error = error;
    return 1;
  }
  return 0;
}

int map_geojson_page(FILE* out, const PathList& paths, const OutputDimensions& dimensions) {
  return write_layer(out, "GeoJSON", true, paths, dimensions);
}

}  // namespace

int gpkg_page(FILE* out, const PathList& paths, const OutputDimensions& dimensions) {
  return write_layer(out, "GPKG", false, paths, dimensions);
}

int fgb_page(FILE* out, const PathList& paths, const OutputDimensions& dimensions) {
  return write_layer(out, "FlatGeobuf", false, paths, dimensions);
}

const WriterEntry map_geojson_writer = {"geojson", ".json", 0, 1, 0, nullptr, map_geojson_page, nullptr};

bool writer_draws_on_map(const WriterEntry& writer) {
  if (writer.page == gpkg_page || writer.page == fgb_page || writer.page == map_geojson_page) return true;
  // DXF and the plain GeoJSON writer have no page in this file, so they are matched by name.
  return std::strcmp(writer.name, "dxf") == 0 || std::strcmp(writer.name, "geojson") == 0;
}

bool writer_draws_straight_lines(const WriterEntry& writer) {
  return writer.page == gpkg_page || writer.page == fgb_page || writer.page == map_geojson_page;
}
