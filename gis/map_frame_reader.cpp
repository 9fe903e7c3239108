/*
 * Probes cheaply first and asks the plugin only when the probe found tags or a world file, so most
 * images never load the GIS library.
 */
#include "gis/map_frame_reader.h"

#include "gis/georeference_probe.h"
#include "gis/gis_plugin_loader.h"

bool read_map_frame(const std::string& image_path, MapFrame* frame, std::string* error) {
  *frame = MapFrame{};
  const GeoreferenceHint hint = probe_georeference(image_path);
  if (!hint.found()) return true;
  std::string why;
  const GisPlugin* plugin = gis_plugin(&why);
  if (!plugin) {
    *error = (hint.world_file.empty() ? std::string("it has GeoTIFF tags") : "it has the world file " + hint.world_file) +
             ", but " + why;
    return false;
  }
  return plugin->read_map_frame(hint, frame, error);
}

bool read_stored_nodata(const std::string& image_path, std::optional<double>* nodata, std::string* error) {
  nodata->reset();
  // Only GeoTIFF tags can hold nodata; any other image returns true with nothing set.
  if (!probe_georeference(image_path).geotiff_tags) return true;
  MapFrame frame;
  if (!read_map_frame(image_path, &frame, error)) return false;
  *nodata = frame.nodata;
  return true;
}
