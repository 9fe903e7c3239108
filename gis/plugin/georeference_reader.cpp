/*
 * Fills a MapFrame from a GeoreferenceHint by trying the GeoTIFF tags first; the world file, with
 * its optional .prj, is used only when the tags give no transform. One GdalSession spans the whole
 * call, so GDAL's own warning or failure can be added to each error text. A transform is accepted
 * only if its six values are finite and its determinant is nonzero, and the coordinate reference
 * system is exported as WKT2. Finding no source is still success: the frame stays ungeoreferenced
 * and carries only the nodata value.
 */
#include "gis/plugin/georeference_reader.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>

#include <gdal.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include "gis/plugin/gdal_session.h"

namespace {

// A .prj holds one line of WKT; anything this long is not one.
constexpr std::streamsize kMaxPrjBytes = 1 << 20;

// GDAL reads a world file leniently (a word reads as 0); this one must
// hold six numbers, one per line, before GDAL takes it.
bool holds_six_numbers(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  int numbers = 0;
  // Blank lines are skipped, and nothing after the sixth number is read, so six numbers followed
  // by other text still pass.
  while (numbers < 6 && std::getline(file, line)) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    const char* text = line.c_str() + first;
    char* end = nullptr;
    const double value = CPLStrtod(text, &end);
    if (end == text || !std::isfinite(value)) return false;
    while (*end == ' ' || *end == '\t' || *end == '\r') ++end;
    // Text after a number, such as "1.0 m", rejects the file.
    if (*end != '\0') return false;
    ++numbers;
  }
  return numbers == 6;
}

bool read_prj(const std::string& path, OGRSpatialReference* crs, const GdalSession& session, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(file), {});
  // Stopping at end of file is normal. Failure without eof means the file could not be opened or
  // read.
  if (!file.eof() && file.fail()) {
    *error = "cannot read " + path;
    return false;
  }
  // An oversized file is cleared, so it falls into the "not one GDAL knows" error below.
  if (static_cast<std::streamsize>(text.size()) > kMaxPrjBytes) text.clear();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  // No file names or URLs: the text itself must name the system.
  if (text.empty() ||
      crs->SetFromUserInput(text.c_str(), OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) != OGRERR_NONE) {
    *error = "the coordinate reference system in " + path + " is not one GDAL knows" + session.message();
    return false;
  }
  return true;
}

bool usable(const double t[6]) {
  for (int i = 0; i < 6; ++i) {
    if (!std::isfinite(t[i])) return false;
  }
  // This is the determinant of the pixel-to-map matrix. For example, t[1]=1 and t[5]=0 with no
  // rotation gives 0, which collapses every pixel to a line.
  return t[1] * t[5] - t[2] * t[4] != 0;
}

}  // namespace

bool read_georeference(const GeoreferenceHint& hint, MapFrame* frame, std::string* error) {
  const GdalSession session;
  *frame = MapFrame{};
  double transform[6] = {0, 1, 0, 0, 0, 1};
  OGRSpatialReference crs;
  bool has_crs = false;
  std::string source;
  std::optional<double> nodata;
  if (hint.geotiff_tags) {
    const char* const drivers[] = {"GTiff", nullptr};
    // No sibling files: the tags alone, not a world file GDAL would find.
    const char* const no_siblings[] = {nullptr};
    const GDALDatasetUniquePtr image(
        GDALDataset::Open(hint.image.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, no_siblings));
    if (!image) {
      *error = "GDAL cannot read its GeoTIFF tags" + session.message();
      return false;
    }
    int has_nodata = 0;
    // Nodata comes from band 1 even when the tags hold no transform, so such an image still
    // reports it.
    const double value = image->GetRasterCount() > 0 ? image->GetRasterBand(1)->GetNoDataValue(&has_nodata) : 0;
    if (has_nodata) nodata = value;
    if (image->GetGeoTransform(transform) == CE_None) {
      source = hint.image;
      // GDAL falls back to a bare local system, with a warning, for keys
      // that name a system it does not know.
      const OGRSpatialReference* own = image->GetSpatialRef();
      // A warning alone is not enough to reject the image. A known system read with a warning is
      // kept, and only a missing or local system after a warning fails.
      if (session.warned() && (!own || own->IsLocal())) {
        *error = "its GeoTIFF keys name a coordinate reference system GDAL does not know" + session.message();
        return false;
      }
      if (own) {
        crs = *own;
        has_crs = true;
      }
    }
  }
  if (source.empty() && !hint.world_file.empty()) {
    if (!holds_six_numbers(hint.world_file) || !GDALLoadWorldFile(hint.world_file.c_str(), transform)) {
      *error = "cannot read the world file " + hint.world_file + ": it must hold six numbers, one per line";
      return false;
    }
    source = hint.world_file;
    // A .prj is read only together with a world file. A GeoTIFF whose tags lack a system gets
    // none.
    if (!hint.prj_file.empty()) {
      if (!read_prj(hint.prj_file, &crs, session, error)) return false;
      has_crs = true;
    }
  }
  frame->nodata = nodata;
  if (source.empty()) return true;
  // Source equals hint.image only when the transform came from the tags.
  const std::string where = source == hint.image ? "its GeoTIFF transform" : "the world file " + source;
  if (!usable(transform)) {
    *error = where + " gives pixels of no size or of no defined size";
    return false;
  }
  frame->georeferenced = true;
  frame->source = source;
  for (int i = 0; i < 6; ++i) frame->transform[static_cast<size_t>(i)] = transform[i];
  if (has_crs) {
    char* wkt = nullptr;
    const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
    // The WKT buffer is freed on both paths because GDAL allocates it.
    if (crs.exportToWkt(&wkt, options) != OGRERR_NONE) {
      CPLFree(wkt);
      *error = "GDAL cannot describe the coordinate reference system it read" + session.message();
      return false;
    }
    frame->crs_wkt = wkt;
    CPLFree(wkt);
  }
  return true;
}
