/*
 * Turns an image into a vector drawing in two stages joined by a hand-off raster file. First the
 * image is reduced for its colour mode (adaptive threshold, standard palette, fitted palette, or
 * the image's own class indexes) and written to a freshly created raster. Then the writer's init,
 * the chosen tracing run over that raster, and the writer's term fill the output stream. All of
 * these stages read their settings from the shared render_settings. run_conversion strings the
 * stages together for the dialog and stops at the first failure, reporting it through the
 * ConversionHost.
 */
#include "app/conversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "app/output_file.h"
#include "app/private_temp.h"
#include "app/tracing_runs.h"
#include "gis/gis_writers.h"
#include "gis/map_frame_reader.h"
#include "imaging/image.h"
#include "prep/adaptive_threshold.h"
#include "prep/curvature_smooth.h"
#include "prep/decrease_bpp.h"
#include "prep/fitted_palette.h"
#include "prep/incremental_threshold.h"
#include "prep/transparent_pixels.h"
#include "trace/layer_table.h"
#include "trace/path_list.h"
#include "trace/render_settings.h"
#include "trace/tracing_run.h"
#include "writers/writer_registry.h"

namespace {

// Caption of the completion question asked at the end of run_conversion.
constexpr const char* kCaption = "Quorlis";

// Deleter for FilePtr, so a stream is closed by fclose when its owner goes out of scope.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Opens the hand-off raster for reading without following a symbolic link.
FilePtr open_input_stream(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, "rb");
  // When fdopen fails, no FILE owns the descriptor, so it is closed here and the caller gets a
  // null FilePtr.
  if (!stream) close(fd);
  return FilePtr(stream);
}

// Appends the image's last error after a colon, only when there is one: "cannot binarize the
// image" becomes "cannot binarize the image: " plus the kit's message.
std::string with_kit_error(std::string text, const Image& image) {
  if (!image.GetLastError().empty()) text += ": " + image.GetLastError();
  return text;
}

// The whole-image threshold in reduce_image and the incremental one in load_prepared_from take the
// same method and bias.
constexpr int kThresholdMethod = 0;
constexpr int kThresholdBias = 0;

// Passes the threshold's result through; on false it also sets the error text.
bool binarized(bool ok, const Image& image, std::string* error) {
  if (!ok) *error = with_kit_error("cannot binarize the image", image);
  return ok;
}

// Black and white: the adaptive threshold. 256 colours: the standard 8-bit
// palette, then the curvature filter, which leaves grey levels. 16 colours:
// the standard 4-bit palette. The reductions' own refusals (an image already
// shallower than the target) are part of the mode and pass; an image left
// deeper than the colour run can select by index, or left unsmoothed, would
// trace into a wrong drawing and is refused.
// Classes: the image's own indexes, as they are; the nodata value, which
// must be one of them, becomes the transparent index.
bool keep_classes(Image& image, const TracingKnobs& knobs, std::string* error) {
  // Above 8 bits per pixel, the pixels hold colours rather than palette indexes, so no class value
  // can be read from them.
  if (image.GetBpp() > 8) {
    *error = "-c classes needs a paletted or single-band image, and this one has colour pixels";
    return false;
  }
  if (image.HasScaledSamples()) {
    *error = "-c classes needs a paletted or single-band image of 8-bit values, and this one's values are not 8-bit";
    return false;
  }
  // Alpha is dropped so that only the nodata value, not the alpha plane, can make pixels
  // transparent.
  image.DropAlpha();
  if (!knobs.nodata) return true;
  const double nodata = *knobs.nodata;
  // The largest index the bit depth can hold: 8 bits give 255, 4 bits give 15, 1 bit gives 1.
  const int largest = (1 << image.GetBpp()) - 1;
  // The test is written negated so that a NaN fails every comparison and is refused; 2.5 fails the
  // whole-number test, and 256 in an 8-bit image fails the range test.
  if (!(nodata >= 0 && nodata <= largest && nodata == std::floor(nodata))) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", nodata);
    *error = std::string("the nodata value ") + text + " is outside the image's values, whole numbers from 0 to " +
             std::to_string(largest);
    return false;
  }
  image.SetTransparentIndex(static_cast<int>(nodata));
  return true;
}

// Dispatches by colour mode: classes, 0, and fitted have their own branches, and every other mode
// goes to the standard palettes, where 1 takes 256 colours and any other value the 16-colour
// branch.
bool reduce_image(Image& image, int color_mode, int fitted_colors, const TracingKnobs& knobs, std::string* error) {
  if (color_mode == kColorModeClasses) return keep_classes(image, knobs, error);
  if (color_mode == 0) {
    return binarized(AdaptiveThreshold(image, kThresholdMethod, knobs.box_size, nullptr, kThresholdBias, knobs.balance),
                     image, error);
  }
  if (color_mode == kColorModeFitted) {
    PaletteFitting fitting;
    fitting.colors = fitted_colors;
    // Turning merging off is expressed by zeroing the fitting's faint error per edge; otherwise
    // the PaletteFitting default stands.
    if (!knobs.merge_faint_regions) fitting.faint_error_per_edge = 0;
    if (FitPalette(image, fitting)) return true;
    *error = with_kit_error("cannot fit a palette to the image", image);
    return false;
  }
  // The standard palettes reduce the colours as they always have (the
  // transparent pixels painted over white, as the image was read); the
  // transparent pixels then take an index of their own.
  const std::vector<uint8_t> transparent = TransparentPixels(image);
  image.DropAlpha();
  if (color_mode == 1) {
    // DecreaseBpp's result is not checked here, because an image already at or below the target
    // depth is accepted as it is.
    DecreaseBpp(image, 8);
    if (!CurvatureSmooth(image)) {
      *error = with_kit_error("cannot smooth the image", image);
      return false;
    }
  } else {
    // The depth left after the call is the test: 1 or 4 bits pass, and anything still above 4
    // means the reduction did not happen.
    DecreaseBpp(image, 4);
    if (image.GetBpp() > 4) {
      *error = with_kit_error("cannot reduce the image to 16 colours", image);
      return false;
    }
  }
  if (MarkTransparentPixels(image, transparent)) return true;
  *error = with_kit_error("cannot mark the transparent pixels", image);
  return false;
}

// A two-colour image stays two-colour in the 16-colour mode, but the colour
// run selects pixels by palette index only in rasters of 2 bits or more: a
// 1-bit raster would give every index the same black pixels. Such an image
// is handed over as a 4-bit copy with its two entries.
bool widen_to_four_bits(const Image& image, Image* widened, std::string* error) {
  // Builds a 4-bit image of the same size and copies the palette, the transparent index and every
  // pixel index; indexes 0 and 1 stay 0 and 1.
  if (!widened->Create(image.GetWidth(), image.GetHeight(), 4)) {
    *error = with_kit_error("cannot widen the image to 4 bits", *widened);
    return false;
  }
  for (uint32_t i = 0; i < image.GetNumColors(); ++i) widened->SetPaletteColor(i, image.GetPaletteColor(i));
  widened->SetTransparentIndex(image.GetTransparentIndex());
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    for (uint32_t x = 0; x < image.GetWidth(); ++x) {
      const auto px = static_cast<int32_t>(x);
      const auto py = static_cast<int32_t>(y);
      widened->SetPixelIndex(px, py, image.GetPixelIndex(px, py));
    }
  }
  return true;
}

bool remove_old_raster(const std::string& raster_path, std::string* error) {
  // A file that is already missing counts as removed, so the first run with a new path succeeds;
  // any other unlink failure is reported with strerror.
  if (unlink(raster_path.c_str()) == 0 || errno == ENOENT) return true;
  *error = "cannot replace " + raster_path + ": " + std::strerror(errno);
  return false;
}

// Writes the reduced image as the hand-off raster, in a fresh file.
bool write_raster(const Image& image, int color_mode, const std::string& raster_path, std::string* error) {
  Image widened;
  // Only the colour modes widen a 1-bit image, since black and white keeps its 1-bit raster. When
  // no widening happens, widened stays invalid and the next line picks the original image.
  if (color_mode != 0 && image.GetBpp() == 1 && !widen_to_four_bits(image, &widened, error)) return false;
  const Image& raster = widened.IsValid() ? widened : image;
  // A fresh file, created without following a link that might stand in its
  // place.
  const int fd = open(raster_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // O_EXCL makes open fail if anything already exists at the path, which is why callers remove the
  // old raster first; mode 0600 gives access to the owner only.
  FilePtr out(fd < 0 ? nullptr : fdopen(fd, "wb"));
  if (!out) {
    *error = "cannot write " + raster_path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  // release hands the FILE to fclose so the deleter does not close it a second time. A failed
  // close counts as a failed write, and on either failure the partial file is unlinked.
  if (!raster.Encode(out.get()) || std::fclose(out.release()) != 0) {
    *error = "cannot write " + raster_path + ": " + raster.GetLastError();
    unlink(raster_path.c_str());
    return false;
  }
  return true;
}

}  // namespace

LayerStyle resolved_layer_style(int color_mode, LayerStyle layers) {
  // Classes are always planar, whatever was asked for. Otherwise an explicit style wins, and the
  // default gives stacked for a fitted palette and separate for every other mode.
  if (color_mode == kColorModeClasses) return LayerStyle::kPlanar;
  if (layers != LayerStyle::kModeDefault) return layers;
  return color_mode == kColorModeFitted ? LayerStyle::kStacked : LayerStyle::kSeparate;
}

bool draws_earlier_stacked_layers(LayerStyle layers, TraceStyle trace) {
  return layers == LayerStyle::kStacked && trace == TraceStyle::kOutline;
}

int background_to_read(int color_mode, LayerStyle layers, int background) {
  // An explicit background always wins. Otherwise transparency is kept only in a colour mode that
  // is fitted or whose resolved style is not separate. For example, mode 2 with the default style
  // resolves to separate and reads over white, mode 2 stacked keeps transparency, and mode 0 reads
  // over white.
  if (background != kKeepTransparency) return background;
  // Classes keep their indexes whatever the palette's colours are painted over.
  if (color_mode == kColorModeClasses) return kWhiteBackground;
  const bool keeps = color_mode != 0 &&
                     (color_mode == kColorModeFitted || resolved_layer_style(color_mode, layers) != LayerStyle::kSeparate);
  return keeps ? kKeepTransparency : kWhiteBackground;
}

void set_background_to_read(Image& image, int background) {
  LoadTransparency transparency;
  transparency.keep_alpha = background == kKeepTransparency;
  if (!transparency.keep_alpha) {
    // The 0xRRGGBB value is split into its low, middle and high bytes, in that order; 0xffffff
    // gives 255, 255, 255.
    transparency.background = RGBQuad{static_cast<uint8_t>(background), static_cast<uint8_t>(background >> 8),
                                      static_cast<uint8_t>(background >> 16), 0};
  }
  image.SetLoadTransparency(transparency);
}

int output_scale_from_text(const std::string& scale_text) {
  const size_t colon = scale_text.find(':');
  if (colon == std::string::npos) return 1;
  // atof gives 0 for text that does not start with a number, so "x:5" has a zero left side and
  // yields 1; fabs makes "-1:5" give 5.
  const double left = std::atof(scale_text.substr(0, colon).c_str());
  const double right = std::atof(scale_text.substr(colon + 1).c_str());
  double ratio = 1.0;
  if (left != 0) ratio = std::fabs(right / left);
  // "1:0" gives a ratio of 0, which is raised to 1 here.
  if (ratio <= 0.00001) ratio = 1.0;
  // A huge ratio would overflow the int; a ratio below 1 truncates to 0,
  // which would collapse every coordinate.
  if (ratio >= 2147483647.0) return 2147483647;
  const int scale = static_cast<int>(ratio);
  return scale < 1 ? 1 : scale;
}

std::string normalize_output_folder(const std::string& folder) {
  size_t end = folder.size();
  while (end > 0 && std::isspace(static_cast<unsigned char>(folder[end - 1]))) --end;
  if (end == 0) return {};
  std::string normalized = folder.substr(0, end);
  if (normalized.back() != '/') normalized += '/';
  return normalized;
}

std::string output_stem(const std::string& input_path) {
  std::string stem = input_path;
  const size_t slash = stem.rfind('/');
  if (slash != std::string::npos) stem.erase(0, slash + 1);
  // The dot is looked for only after the folder is cut off, so "dir.v2/scan" gives "scan",
  // "a.b.png" gives "a.b", and ".hidden" gives an empty stem.
  const size_t dot = stem.rfind('.');
  if (dot != std::string::npos) stem.erase(dot);
  return stem;
}

bool prepare_raster(Image& image, int color_mode, const std::string& raster_path, std::string* error,
                    int fitted_colors, const TracingKnobs& knobs) {
  // The old raster is removed before the validity check, so even a refused image leaves no stale
  // raster at the path.
  if (!remove_old_raster(raster_path, error)) return false;
  if (!image.IsValid()) {
    *error = "there is no image to convert";
    return false;
  }
  // The image is changed in place by the reduction even when the write that follows fails.
  return reduce_image(image, color_mode, fitted_colors, knobs, error) && write_raster(image, color_mode, raster_path, error);
}

namespace {

template <typename Source>
bool load_prepared_from(Source source, int color_mode, Image& image, std::string* error, int fitted_colors,
                        const TracingKnobs& knobs, int background) {
  // The incremental threshold is passed to Load only in black and white, where it binarizes rows
  // while they are decoded; in the colour modes it stays unused.
  IncrementalAdaptiveThreshold threshold(kThresholdMethod, knobs.box_size, kThresholdBias, knobs.balance);
  set_background_to_read(image, background);
  if (!image.Load(source, Image::kTypeUnknown, color_mode == 0 ? &threshold : nullptr)) {
    *error = image.GetLastError().empty() ? "cannot decode the image" : image.GetLastError();
    return false;
  }
  // Colour modes reduce the image only after the whole image has been decoded; black and white
  // finishes the threshold that ran during decoding.
  if (color_mode != 0) return reduce_image(image, color_mode, fitted_colors, knobs, error);
  return binarized(threshold.finish(image), image, error);
}

}  // namespace

bool load_prepared(const std::string& path, int color_mode, Image& image, std::string* error, int fitted_colors,
                   const TracingKnobs& knobs, int background) {
  // The stored nodata is read only for classes without a given value. It goes into a copy of the
  // knobs, so the caller's knobs stay unchanged, and nothing is loaded when the read fails.
  if (color_mode != kColorModeClasses || knobs.nodata) {
    return load_prepared_from(path, color_mode, image, error, fitted_colors, knobs, background);
  }
  TracingKnobs with_stored = knobs;
  return read_stored_nodata(path, &with_stored.nodata, error) &&
         load_prepared_from(path, color_mode, image, error, fitted_colors, with_stored, background);
}

bool load_prepared(FILE* stream, int color_mode, Image& image, std::string* error, int fitted_colors,
                   const TracingKnobs& knobs, int background) {
  // With no path, the stream variant never reads a stored nodata value.
  return load_prepared_from(stream, color_mode, image, error, fitted_colors, knobs, background);
}

bool load_prepared_pages(FILE* stream, int color_mode, Image& image, const std::function<bool(Image& page)>& take,
                         std::string* error, int fitted_colors, const TracingKnobs& knobs, int background) {
  set_background_to_read(image, background);
  bool reduced = true;
  // Each page is reduced before take sees it, and take is skipped when the reduction fails;
  // reduced records which of the two steps stopped the load.
  const bool loaded = image.LoadPages(stream, [&](Image& page) {
    reduced = reduce_image(page, color_mode, fitted_colors, knobs, error);
    return reduced && take(page);
  });
  // A reduction failure keeps reduce_image's message instead of replacing it with the decoder's.
  if (!reduced) return false;
  if (!loaded) *error = image.GetLastError().empty() ? "cannot decode the image" : image.GetLastError();
  return loaded;
}

bool save_prepared_raster(const Image& image, int color_mode, const std::string& raster_path, std::string* error) {
  // The same remove-then-create steps as prepare_raster, without the reduction.
  return remove_old_raster(raster_path, error) && write_raster(image, color_mode, raster_path, error);
}

bool write_vector_file(const VectorFileJob& job, std::string* error, TracingOutcome* outcome) {
  OutputFile output;
  // commit runs only after the whole drawing was written to the stream without error.
  return output.open(job.output_path, error) && write_vector_stream(job, output.stream(), error, outcome) &&
         output.commit(error);
}

bool write_vector_stream(const VectorFileJob& request, FILE* out, std::string* error, TracingOutcome* outcome) {
  // The job is copied so the adjustments for a georeferenced image never touch the caller's job.
  VectorFileJob job = request;
  MapFrame frame;
  if (!job.source_path.empty() && writer_draws_on_map(*job.writer) && !read_map_frame(job.source_path, &frame, error))
    return false;
  // On the map, coordinates are the map's: no output scale, and GeoJSON as
  // GIS programs read it.
  if (frame.georeferenced) {
    job.output_scale = 1;
    if (std::strcmp(job.writer->name, "geojson") == 0) job.writer = &map_geojson_writer;
  }
  // render_settings is shared with the writers and the tracing run; every field the run uses is
  // set after this reset, so nothing carries over from an earlier job.
  reset_render_settings();
  RenderSettings& settings = render_settings;
  settings.writer = job.writer;
  settings.color_mode = job.color_mode;
  settings.output_scale = job.output_scale;
  settings.output_path = job.output_path;
  settings.map_frame = std::move(frame);
  settings.source_path = job.source_path;
  settings.map_crs = job.map_crs;
  settings.flatten_tolerance = job.flatten_tolerance;
  settings.straight_lines = writer_draws_straight_lines(*job.writer);
  settings.class_values = job.color_mode == kColorModeClasses;
  settings.planar_backdrop = job.backdrop;
  const TracingRunEntry& tracing_run = choose_tracing_run(job);
  settings.compact_svg = tracing_run.svg_path_style.compact;
  settings.half_pixel_svg = tracing_run.svg_path_style.half_pixel_grid;

  // params owns the tracing parameters, and the settings hold only a raw pointer to them for the
  // duration of the run.
  PotraceParamPtr params(potrace_param_default());
  if (!params) {
    *error = "out of memory";
    return false;
  }
  params->turdsize = job.knobs.turd_size;
  params->alphamax = job.knobs.alpha_max;
  params->opttolerance = job.knobs.opt_tolerance;
  params->turnpolicy = job.knobs.turn_policy;
  params->opticurve = job.knobs.curve_optimization ? 1 : 0;
  settings.trace_params = params.get();
  // Locals are destroyed in reverse order, so this destructor clears the global pointer on every
  // return below, before params frees what it points to.
  struct ParamsDetach {
    ~ParamsDetach() { render_settings.trace_params = nullptr; }
  } detach;

  // init is optional, and a nonzero return from it counts as failure.
  if (job.writer->init && job.writer->init(out) != 0) {
    *error = "the " + std::string(job.writer->name) + " writer cannot start " + job.output_path;
    return false;
  }
  FilePtr in = open_input_stream(job.raster_path);
  if (!in) {
    *error = "cannot open " + job.raster_path + ": " + std::strerror(errno);
    return false;
  }
  const TracingOutcome run = tracing_run.run(out, in.get(), job);
  // The input is closed and the layer table released before the outcome is checked, so both also
  // happen on failure.
  in.reset();
  layer_table.release();
  // A run that wrote no page is a failure even when its failed flag is clear.
  if (run.pages == 0 || run.failed) {
    *error = run.reason.empty() ? "no page was written" : run.reason;
    return false;
  }
  if (job.writer->term && job.writer->term(out) != 0) {
    *error = "the " + std::string(job.writer->name) + " writer cannot finish " + job.output_path;
    return false;
  }
  // outcome is filled only on success.
  if (outcome) *outcome = run;
  return true;
}

void run_conversion(ConversionRequest& request, Image& image, ConversionHost& host) {
  if (request.input_path.empty()) {
    host.show_message("Please input image file.");
    return;
  }
  if (request.output_folder.empty()) {
    host.show_message("Please selected output folder.");
    return;
  }
  // The scale is parsed before refresh_request, so it comes from the text stored before the dialog
  // refreshes the request.
  const int output_scale = output_scale_from_text(request.scale_text);

  host.refresh_request(request);
  std::string error;
  // An empty path means temp_raster_path failed, and its error is shown.
  const std::string raster_path = temp_raster_path(&error);
  if (raster_path.empty() ||
      !prepare_raster(image, request.color_mode, raster_path, &error, request.fitted_colors, request.knobs)) {
    host.show_message("Cannot convert " + request.input_path + ": " + error);
    return;
  }

  // The folder is normalised only after the raster is written, so a folder of white space alone is
  // caught here rather than at the first check.
  request.output_folder = normalize_output_folder(request.output_folder);
  if (request.output_folder.empty()) {
    host.show_message("Please selected output folder.");
    return;
  }
  static const char* const kWriterNames[] = {"svg", "dxf", "eps"};
  // Output types outside 0 to 2 fall back to SVG.
  const int type = request.output_type >= 0 && request.output_type <= 2 ? request.output_type : 0;
  VectorFileJob job;
  lookup_writer(kWriterNames[type], &job.writer);
  job.color_mode = request.color_mode;
  job.layers = request.layers;
  job.output_scale = output_scale;
  job.raster_path = raster_path;
  job.knobs = request.knobs;
  // With folder "out/" and input "scans/page.1.png", the path is "out/page.1" followed by the
  // writer's extension.
  job.output_path = request.output_folder + output_stem(request.input_path) + job.writer->extension;
  if (!write_vector_file(job, &error)) {
    host.show_message("Cannot convert " + request.input_path + ": " + error);
    return;
  }

  const std::string prompt = std::string("Convert finished, do you need to open the output folder now? \nOutput folder is") +
                             " " + request.output_folder;
  // The folder is opened only when the answer is Yes.
  if (host.ask_yes_no(prompt, kCaption)) host.open_folder(request.output_folder);
}
