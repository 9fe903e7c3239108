// The command line of linovra-convert.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/conversion.h"
#include "trace/writer_entry.h"

struct ConvertOptions {
  const WriterEntry* writer = nullptr;
  int color_mode = 0;
  int fitted_colors = kDefaultFittedColors;
  LayerStyle layers = LayerStyle::kModeDefault;
  int background = kKeepTransparency;  // or 0xRRGGBB from --background
  bool backdrop = false;  // --backdrop: a rectangle under a planar map's regions
  int output_scale = 1;
  TracingKnobs knobs;
  std::string output_folder;  // empty: each input's own folder
  bool to_stdout = false;     // -o -: the drawing goes to standard output
  std::string save_prepared;  // empty: not asked for
  int jobs = 1;
  bool quiet = false;
  uint64_t max_pixels = 0;  // 0: the image kit's own ceiling
  uint64_t max_memory = 0;  // bytes a conversion may need; parse_options sets the machine's default
  bool recursive = false;     // folders among the inputs: the images below them
  bool skip_existing = false;
  std::string report_path;    // empty: no report
  bool all_pages = false;     // every page or frame, not only the first
  MapCrs map_crs = MapCrs::kWriterDefault;
  double flatten_tolerance = kDefaultFlattenTolerance;  // pixels
  std::vector<std::string> inputs;  // "-" alone: standard input
};

enum class ParseResult { kConvert, kExitSuccess, kUsageError };

// Parses argv; on kUsageError `message` says what is wrong and what is
// allowed, on kExitSuccess it holds the help or version text to print.
ParseResult parse_options(int argc, char** argv, ConvertOptions* options, std::string* message);

// The tracing job the options ask for: writer, colour mode, layers, scale
// and knobs; the raster and output paths are the caller's.
VectorFileJob vector_file_job(const ConvertOptions& options);

// The background the input is read with (see background_to_read).
int background_to_read(const ConvertOptions& options);
