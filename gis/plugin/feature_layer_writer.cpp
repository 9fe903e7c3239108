/*
 * Writes a FeatureLayerJob as one layer of polygon features through GDAL into a file in GDAL's
 * memory file system, then copies that file's bytes to the output stream. write_feature_layer
 * picks the driver, settles the source and target coordinate systems, and creates the dataset, the
 * layer and its three fields. LayerWriter then walks each source's path tree, flattening every
 * outline and placing it as the page writers place it. The GdalSession lasts for the whole call
 * and supplies the library's messages for errors. `out` receives bytes only after every earlier
 * step has succeeded.
 */
#include "gis/plugin/feature_layer_writer.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "gis/curve_flattening.h"
#include "gis/plugin/gdal_session.h"

namespace {

struct Format {
  const char* driver;
  const char* extension;
};
// A driver outside this table is refused even when GDAL has it; the extension names the memory
// file.
constexpr Format kFormats[] = {{"GPKG", ".gpkg"}, {"FlatGeobuf", ".fgb"}, {"GeoJSON", ".json"}};

// Removes the layer's folder in GDAL's memory file system, whatever the
// drivers left in it.
class MemoryFolder {
 public:
  MemoryFolder() {
    // The process id and an atomic counter give each folder its own name, even across threads.
    static std::atomic<unsigned> next{0};
    path_ = "/vsimem/linovra-" + std::to_string(getpid()) + "-" + std::to_string(next++);
    VSIMkdir(path_.c_str(), 0700);
  }
  // Recursive removal also takes any side files a driver created next to the layer file.
  ~MemoryFolder() { VSIRmdirRecursive(path_.c_str()); }
  MemoryFolder(const MemoryFolder&) = delete;
  MemoryFolder& operator=(const MemoryFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct CoordinateTransformationDeleter {
  void operator()(OGRCoordinateTransformation* t) const { OGRCoordinateTransformation::DestroyCT(t); }
};
using TransformationPtr = std::unique_ptr<OGRCoordinateTransformation, CoordinateTransformationDeleter>;

// Raster points to the drawing's coordinates, as the page writers place
// them: margin + origin + x * x_dir + y * y_dir.
struct Placement {
  double offset[2];
  double x_dir[2];
  double y_dir[2];

  // Worked: with margins 10 and 5, origin (0, 0), x_dir (1, 0) and y_dir (0, 1), the raster point
  // (3, 4) lands at (13, 9).
  explicit Placement(const OutputDimensions& d)
      : offset{d.margin_left + d.placement.origin[0], d.margin_bottom + d.placement.origin[1]},
        x_dir{d.placement.x_dir[0], d.placement.x_dir[1]},
        y_dir{d.placement.y_dir[0], d.placement.y_dir[1]} {}
};

std::unique_ptr<OGRLinearRing> ring_of(const potrace_path_t* path, const Placement& placement, double tolerance) {
  const std::vector<potrace_dpoint_t> points = flatten_outline(path->curve, tolerance);
  auto ring = std::make_unique<OGRLinearRing>();
  // The ring is sized once, and each point is then set by its index.
  ring->setNumPoints(static_cast<int>(points.size()), FALSE);
  for (size_t i = 0; i < points.size(); ++i) {
    const potrace_dpoint_t& p = points[i];
    ring->setPoint(static_cast<int>(i), placement.offset[0] + placement.x_dir[0] * p.x + placement.y_dir[0] * p.y,
                   placement.offset[1] + placement.x_dir[1] * p.x + placement.y_dir[1] * p.y);
  }
  return ring;
}

class LayerWriter {
 public:
  LayerWriter(const FeatureLayerJob& job, OGRLayer* layer, OGRCoordinateTransformation* to_target,
              const GdalSession& session)
      : job_(job), layer_(layer), to_target_(to_target), session_(session), placement_(job.dimensions) {}

  // An outline with its holes is one feature; the outlines inside its
  // holes follow as features of their own.
  bool write(const FeatureSource& source, const potrace_path_t* first, std::string* error) {
    // Each sibling at this level becomes one polygon, with its direct children as its holes.
    for (const potrace_path_t* path = first; path; path = path->sibling) {
      auto polygon = std::make_unique<OGRPolygon>();
      polygon->addRingDirectly(ring_of(path, placement_, job_.flatten_tolerance).release());
      for (const potrace_path_t* hole = path->childlist; hole; hole = hole->sibling)
        polygon->addRingDirectly(ring_of(hole, placement_, job_.flatten_tolerance).release());
      OGRFeature feature(layer_->GetLayerDefn());
      char fill[8];
      // Only the low 24 bits are used: 0x12ff8800 gives "#ff8800". The 8 bytes hold "#", six
      // digits and the terminator.
      std::snprintf(fill, sizeof fill, "#%06x", source.paths->layer_color & 0xffffff);
      feature.SetField("fill", fill);
      if (source.has_class) feature.SetField("class", static_cast<GIntBig>(source.class_value));
      // In the map's own units, before any reprojection.
      feature.SetField("area", polygon->get_Area());
      // to_target_ is null for GeoJSON and for the map's own coordinates; the geometry is then
      // written as placed.
      if (to_target_ && polygon->transform(to_target_) != OGRERR_NONE) {
        *error = "cannot reproject " + job_.output_name + " to WGS 84" + session_.message();
        return false;
      }
      // The feature takes ownership of the polygon.
      feature.SetGeometryDirectly(polygon.release());
      if (layer_->CreateFeature(&feature) != OGRERR_NONE) {
        *error = "cannot write " + job_.output_name + session_.message();
        return false;
      }
      // Outlines inside a hole are islands; they follow the outline around them as features of
      // their own, through recursion.
      for (const potrace_path_t* hole = path->childlist; hole; hole = hole->sibling) {
        if (!write(source, hole->childlist, error)) return false;
      }
    }
    return true;
  }

 private:
  const FeatureLayerJob& job_;
  OGRLayer* layer_;
  OGRCoordinateTransformation* to_target_;
  const GdalSession& session_;
  Placement placement_;
};

// Decimals of the map's own coordinates: a tenth of a pixel stays
// visible, as in the page writers' grid.
int coordinate_decimals(const OutputDimensions& d) {
  // Uses the smaller pixel side. Pixel 0.5 gives ceil(log10(20)) = 2 decimals; pixel 30 gives
  // ceil(-0.48), which is 0.
  const double pixel = std::fmin(std::fabs(d.placement.axis_scale_x), std::fabs(d.placement.axis_scale_y));
  // A zero, negative or NaN scale falls back to 1 decimal.
  if (!(pixel > 0)) return 1;
  const double decimals = std::ceil(std::log10(10 / pixel));
  return decimals < 0 ? 0 : decimals > 15 ? 15 : static_cast<int>(decimals);
}

bool copy_to_stream(const std::string& name, FILE* out, const std::string& output_name, const GdalSession& session,
                    std::string* error) {
  vsi_l_offset size = 0;
  // TRUE takes the buffer out of the memory file; `owned` frees it with VSIFree on every return.
  GByte* bytes = VSIGetMemFileBuffer(name.c_str(), &size, TRUE);
  const std::unique_ptr<GByte, decltype(&VSIFree)> owned(bytes, &VSIFree);
  if (!bytes) {
    *error = "cannot write " + output_name + ": the GIS library wrote nothing" + session.message();
    return false;
  }
  // The flush makes a failed write on the stream show up here, while errno still names the cause.
  if (std::fwrite(bytes, 1, size, out) != size || std::fflush(out) != 0) {
    *error = "cannot write " + output_name + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool write_feature_layer(const FeatureLayerJob& job, FILE* out, std::string* error) {
  const GdalSession session;
  const Format* format = nullptr;
  for (const Format& f : kFormats) {
    if (std::strcmp(f.driver, job.driver) == 0) format = &f;
  }
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(job.driver);
  // GDAL must have the driver as well as the table listing it.
  if (!format || !driver) {
    *error = std::string("cannot write ") + job.output_name + ": GDAL has no " + job.driver + " driver";
    return false;
  }
  const bool geojson = std::strcmp(job.driver, "GeoJSON") == 0;

  OGRSpatialReference source;
  // Traditional GIS order keeps x as easting or longitude, matching the x and y of the placed
  // points.
  source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  // has_source is false when the frame is not georeferenced, has no WKT, or its WKT does not
  // parse; the layer then has no coordinate system.
  const bool has_source = job.frame.georeferenced && !job.frame.crs_wkt.empty() &&
                          source.importFromWkt(job.frame.crs_wkt.c_str()) == OGRERR_NONE;
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  // Reprojection needs a known source system; without one the write stops before anything is
  // created.
  if (job.to_wgs84 && !has_source) {
    *error = "cannot write " + job.output_name + " in WGS 84: " + job.frame.source +
             " names no coordinate reference system to reproject from (a .prj beside a world file names it); "
             "--crs source keeps the map's own coordinates";
    return false;
  }
  // GeoJSON's way to name a system is its EPSG code.
  if (geojson && !job.to_wgs84 && has_source && !source.GetAuthorityCode(nullptr) &&
      source.AutoIdentifyEPSG() != OGRERR_NONE) {
    *error = "cannot write " + job.output_name + ": GeoJSON names a coordinate reference system by its EPSG code, and " +
             job.frame.source + " gives one without a code; write gpkg or fgb, or leave out --crs source";
    return false;
  }
  TransformationPtr to_target;
  // RFC 7946 GeoJSON: the driver reprojects, and orders rings as the RFC asks.
  if (job.to_wgs84 && !geojson) {
    // Only GPKG and FlatGeobuf reproject here; the transform is applied to each polygon in
    // LayerWriter.
    to_target.reset(OGRCreateCoordinateTransformation(&source, &wgs84));
    if (!to_target) {
      *error = "cannot reproject " + job.frame.source + " to WGS 84" + session.message();
      return false;
    }
  }
  // WGS 84 when the polygons are reprojected here; otherwise the source system, which the GeoJSON
  // driver in RFC 7946 mode reprojects from; otherwise none.
  OGRSpatialReference* layer_crs = job.to_wgs84 && !geojson ? &wgs84 : has_source ? &source : nullptr;

  const MemoryFolder folder;
  const std::string name = folder.path() + "/" + job.layer_name + format->extension;
  // Zero sizes and GDT_Unknown create a vector-only dataset.
  GDALDatasetUniquePtr dataset(driver->Create(name.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  if (!dataset) {
    *error = "cannot write " + job.output_name + session.message();
    return false;
  }
  CPLStringList options;
  if (geojson) {
    options.SetNameValue("RFC7946", job.to_wgs84 ? "YES" : "NO");
    // A precision is set only for the map's own coordinates; RFC 7946 output keeps the driver's
    // own precision.
    if (!job.to_wgs84) options.SetNameValue("COORDINATE_PRECISION", std::to_string(coordinate_decimals(job.dimensions)).c_str());
  }
  OGRLayer* layer = dataset->CreateLayer(job.layer_name.c_str(), layer_crs, wkbPolygon, options.List());
  if (!layer) {
    *error = "cannot write " + job.output_name + session.message();
    return false;
  }
  OGRFieldDefn fill("fill", OFTString);
  // Seven characters hold "#rrggbb".
  fill.SetWidth(7);
  OGRFieldDefn klass("class", OFTInteger64);
  OGRFieldDefn area("area", OFTReal);
  for (OGRFieldDefn* field : {&fill, &klass, &area}) {
    if (layer->CreateField(field) != OGRERR_NONE) {
      *error = "cannot write " + job.output_name + session.message();
      return false;
    }
  }
  // A driver without transactions writes each feature directly, and a commit is tried only when a
  // transaction began.
  const bool transaction = dataset->StartTransaction() == OGRERR_NONE;
  LayerWriter writer(job, layer, to_target.get(), session);
  for (const FeatureSource& source_list : job.sources) {
    // On the first failure the return leaves `out` untouched, and MemoryFolder removes the partial
    // file.
    if (!writer.write(source_list, source_list.paths->first, error)) return false;
  }
  if (transaction && dataset->CommitTransaction() != OGRERR_NONE) {
    *error = "cannot write " + job.output_name + session.message();
    return false;
  }
  // Closing the dataset finishes the driver's file in memory; this must happen before its bytes
  // are taken.
  dataset.reset();
  // Catches errors the library reported while closing, which no return value above shows.
  if (session.failed()) {
    *error = "cannot write " + job.output_name + session.message();
    return false;
  }
  return copy_to_stream(name, out, job.output_name, session, error);
}
