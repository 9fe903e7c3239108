// The conversion request behind "Convert", free of any window system: the
// checks, the output scale, the prepared raster, the writer and the tracing
// run, and the completion prompt. The command-line converter drives the
// same steps without the prompts.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include <potracelib.h>

#include "trace/map_frame.h"
#include "trace/render_settings.h"
#include "trace/writer_entry.h"

class Image;

// Colour mode 3: a palette of `fitted_colors` colours chosen for the image.
inline constexpr int kColorModeFitted = 3;
inline constexpr int kDefaultFittedColors = 24;
// Colour mode 4: a paletted or single-band image whose values are classes
// (land cover, a segmentation mask), traced with its own values as the
// regions of a planar map: no colour reduction, no filter.
inline constexpr int kColorModeClasses = 4;

// What becomes of transparent pixels: painted over a colour, 0xRRGGBB, when
// the image is read, or with kKeepTransparency kept transparent by the
// drawings that can leave pixels out (a fitted palette; stacked layers),
// which then cover no transparent pixel, and painted over white, as the
// dialog's preview shows them, by the others.
inline constexpr int kKeepTransparency = -1;
inline constexpr int kWhiteBackground = 0xffffff;

// How colour layers are drawn. Separate: each layer its own pixels, as the
// standard palettes have always been traced. Stacked: layers painted one
// over another, each covering its own pixels and those of every layer
// painted after it, so that no gap opens between neighbouring colours.
// Planar: every pixel in exactly one region, neighbouring regions sharing
// one boundary curve, so that they neither overlap nor leave a gap.
// kModeDefault is separate for the standard palettes, stacked for a fitted
// one.
enum class LayerStyle { kModeDefault, kSeparate, kStacked, kPlanar };

// What the tracing draws. Outlines: every black area as a filled shape, as
// always. Centre lines: every drawn line as one stroke along its middle in
// its measured width, the areas too wide to be lines as filled shapes.
enum class TraceStyle { kOutline, kCenterline };

// Centre-line defaults, measured on the line-art benchmark of bench/: pens
// up to a millimetre at 300 dpi (12 pixels) stay lines; a tolerance of 0.75
// pixel keeps the strokes within a quarter pixel of the true middle on
// average with about three and a half nodes each (0.5: more exact, five
// and a half nodes; 1.0: three nodes, but curves stray by twice as much).
inline constexpr double kDefaultMaxStrokeWidth = 12.0;
inline constexpr double kDefaultStrokeTolerance = 0.75;

// How the black-and-white threshold and the tracing are tuned. The defaults
// are the values every conversion has used from the start, so a request
// that leaves them alone converts byte for byte as before.
struct TracingKnobs {
  int turd_size = 2;            // outlines of at most this many pixels are dropped
  double alpha_max = 1.0;       // corner threshold: lower keeps more corners
  double opt_tolerance = 0.2;   // how far joined curve segments may stray
  int turn_policy = POTRACE_TURNPOLICY_MINORITY;
  bool curve_optimization = true;
  int box_size = 64;            // edge of the adaptive threshold's boxes
  float balance = 0.5f;         // weight of the global threshold against each box's own
  TraceStyle trace = TraceStyle::kOutline;
  double max_stroke_width = kDefaultMaxStrokeWidth;  // pixels; wider ink stays a filled shape
  // With classes: the value whose pixels are no data and in no region. Read
  // from the GeoTIFF when not given.
  std::optional<double> nodata;
  double stroke_tolerance = kDefaultStrokeTolerance;  // pixels a fitted stroke may stray from the line's middle
  // A fitted palette merges its faint regions (prep/faint_regions.h).
  bool merge_faint_regions = true;
};

struct ConversionRequest {
  std::string input_path;     // only its file name is used, to name the output
  std::string output_folder;  // normalised in place
  int output_type = 0;        // 0 SVG, 1 DXF, 2 EPS
  int color_mode = 0;         // 0 black and white, 1 256 colours, 2 16 colours, 3 fitted
  std::string scale_text;     // "1:1" ... "1:10", or whatever was typed
  int fitted_colors = kDefaultFittedColors;
  LayerStyle layers = LayerStyle::kModeDefault;
  TracingKnobs knobs{};
};

// Separate or stacked, from the colour mode where the style is kModeDefault.
LayerStyle resolved_layer_style(int color_mode, LayerStyle layers);

// Stacked outlines asked for by name draw as they did before fitted
// palettes merged their faint regions and before the newer drawings wrote
// compact path data, byte for byte; the default drawing of a fitted palette
// has both.
bool draws_earlier_stacked_layers(LayerStyle layers, TraceStyle trace);

// The background an image is read with for a drawing: kKeepTransparency
// where the drawing keeps transparency, else the colour transparent pixels
// are painted over.
int background_to_read(int color_mode, LayerStyle layers, int background);

// What the window system supplies to a conversion.
class ConversionHost {
 public:
  virtual ~ConversionHost() = default;
  // A message with an OK button.
  virtual void show_message(const std::string& text) = 0;
  // A question with Yes and No buttons and no icon; true for Yes.
  virtual bool ask_yes_no(const std::string& text, const std::string& caption) = 0;
  virtual void open_folder(const std::string& folder) = 0;
  // Called as the raster is prepared: the dialog stores its edit fields into
  // the request here, after the checks have seen the stored values.
  virtual void refresh_request(ConversionRequest& request) { (void)request; }
};

// Carries out one request on the image the preview holds (changed in place).
void run_conversion(ConversionRequest& request, Image& image, ConversionHost& host);

// The integer output scale of a scale text: "1:5" is 5, "1:2.5" is 2, "3:10"
// is 3; no colon, a zero left side or a vanishing ratio give 1. A ratio
// below 1 ("2:1") would truncate to 0 and is raised to 1.
int output_scale_from_text(const std::string& scale_text);

// Trailing white space removed and a "/" appended when missing; empty when
// nothing but white space was given.
std::string normalize_output_folder(const std::string& folder);

// The input's file name without its folder and without its last extension.
std::string output_stem(const std::string& input_path);

// Reduces the image in place for the colour mode and saves it as the hand-off
// raster: 1 bit in black and white, 8 bits of grey levels for 256 colours,
// 4 bits for 16 colours (a two-colour image is saved as a 4-bit copy). An
// image with an alpha plane (read with kKeepTransparency) keeps its
// transparent pixels as the raster's transparent index: the fitted palette
// leaves them out, the standard palettes' raster widens to 8 bits for them
// (see MarkTransparentPixels). False with `error` set; a failed preparation
// never leaves an older raster at `raster_path` for the tracing run to
// read.
bool prepare_raster(Image& image, int color_mode, const std::string& raster_path, std::string* error,
                    int fitted_colors = kDefaultFittedColors, const TracingKnobs& knobs = {});

// Loads an image and reduces it for the colour mode as prepare_raster does;
// in black and white the binarization works on a second core on the rows
// already decoded while the decoder goes on. `background` is what
// background_to_read gives. False with `error` set.
bool load_prepared(const std::string& path, int color_mode, Image& image, std::string* error,
                   int fitted_colors = kDefaultFittedColors, const TracingKnobs& knobs = {},
                   int background = kWhiteBackground);
// The same from a stream whose start is the image's (see Image::Load).
bool load_prepared(FILE* stream, int color_mode, Image& image, std::string* error,
                   int fitted_colors = kDefaultFittedColors, const TracingKnobs& knobs = {},
                   int background = kWhiteBackground);

// Every page of a stream (Image::LoadPages into `pages`, which holds each
// page in turn and shows the progress of its reduction), each reduced for
// the colour mode as load_prepared reduces an image and handed to `take`,
// which returns false to stop. False with `error` set when a page cannot be
// decoded or reduced; the pages before it were taken.
bool load_prepared_pages(FILE* stream, int color_mode, Image& pages, const std::function<bool(Image& page)>& take,
                         std::string* error, int fitted_colors = kDefaultFittedColors,
                         const TracingKnobs& knobs = {}, int background = kWhiteBackground);

// Sets how the image's next load (or ImportPixels) treats transparency for
// a background that background_to_read gave.
void set_background_to_read(Image& image, int background);

// Saves an image that load_prepared gave as the hand-off raster, on the
// terms of prepare_raster.
bool save_prepared_raster(const Image& image, int color_mode, const std::string& raster_path, std::string* error);

// Traces the raster file with the writer into `output_path`: fills the render
// settings, runs init, the tracing run (the colour-layer run in the colour
// modes) and term, and moves the file into place only when a page was
// written and every write succeeded.
struct VectorFileJob {
  const WriterEntry* writer = nullptr;
  int color_mode = 0;
  int output_scale = 1;
  std::string raster_path;
  std::string output_path;
  LayerStyle layers = LayerStyle::kModeDefault;
  TracingKnobs knobs{};
  // The image the raster was prepared from: a writer that draws on the map
  // (DXF, GeoJSON, the GIS formats) places a georeferenced image there.
  // Empty: nothing is georeferenced.
  std::string source_path;
  MapCrs map_crs = MapCrs::kWriterDefault;
  double flatten_tolerance = kDefaultFlattenTolerance;
  // A planar map's painting writers put a backdrop under its regions
  // (planar/planar_drawing.h).
  bool backdrop = false;
};
struct TracingOutcome;
bool write_vector_file(const VectorFileJob& job, std::string* error, TracingOutcome* outcome = nullptr);

// The same into a stream the caller opened and will close: the stream
// holds a complete drawing when this returns true. `job.output_path` names
// the output in the render settings and in messages.
bool write_vector_stream(const VectorFileJob& job, FILE* out, std::string* error,
                         TracingOutcome* outcome = nullptr);
