#include "cli/options.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/conversion.h"
#include "writers/writer_registry.h"

const char* const kUsageText =
    "Usage: linovra-convert [OPTIONS] IMAGE...\n"
    "Converts raster images (BMP, JPEG, PNG, GIF, TIFF) into vector drawings.\n"
    "\n"
    "  -f, --format NAME        writer name or unique prefix: eps, postscript, ps, pdf,\n"
    "                           pdfpage, svg, dxf, geojson, pgm, gimppath, xfig   [svg]\n"
    "  -c, --colors MODE        bw | 256 | 16 | auto[:N]: black and white, or one\n"
    "                           layer per palette colour, drawn by every format;\n"
    "                           auto fits N colours (2-256, 24 when not given)  [bw]\n"
    "      --layers STYLE       separate | stacked: colour layers side by side, or\n"
    "                           painted over each other without gaps\n"
    "                           [separate for 256 and 16, stacked for auto]\n"
    "  -s, --scale TEXT         output scale, as the dialog reads it (\"1:5\")      [1:1]\n"
    "  -o, --output DIR         output folder                  [each input's folder]\n"
    "      --save-prepared FILE also write the prepared raster to FILE (one IMAGE only)\n"
    "  -j, --jobs N             conversions in parallel          [number of cores]\n"
    "  -q, --quiet              no progress line\n"
    "      --max-pixels N       refuse images of more than N pixels            [2^28]\n"
    "  -h, --help               this text\n"
    "      --version            the program's version\n";

namespace {

enum LongOnly { kSavePrepared = 256, kVersion, kMaxPixels, kLayers };

bool parse_jobs(const char* text, int* jobs) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 1024) return false;
  *jobs = static_cast<int>(value);
  return true;
}

// A pixel count from 1 to 2^40, in decimal.
bool parse_max_pixels(const char* text, uint64_t* pixels) {
  char* end = nullptr;
  errno = 0;
  if (*text < '0' || *text > '9') return false;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 1 || value > (1ull << 40)) return false;
  *pixels = value;
  return true;
}

// "auto" or "auto:N" with N from 2 to 256.
bool parse_fitted_colors(const char* text, int* colors) {
  if (std::strcmp(text, "auto") == 0) {
    *colors = kDefaultFittedColors;
    return true;
  }
  if (std::strncmp(text, "auto:", 5) != 0) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text + 5, &end, 10);
  if (errno != 0 || end == text + 5 || *end != '\0' || value < 2 || value > 256) return false;
  *colors = static_cast<int>(value);
  return true;
}

}  // namespace

ParseResult parse_options(int argc, char** argv, ConvertOptions* options, std::string* message) {
  static const option kLongOptions[] = {
      {"format", required_argument, nullptr, 'f'},
      {"colors", required_argument, nullptr, 'c'},
      {"scale", required_argument, nullptr, 's'},
      {"output", required_argument, nullptr, 'o'},
      {"save-prepared", required_argument, nullptr, kSavePrepared},
      {"jobs", required_argument, nullptr, 'j'},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersion},
      {"max-pixels", required_argument, nullptr, kMaxPixels},
      {"layers", required_argument, nullptr, kLayers},
      {nullptr, 0, nullptr, 0},
  };
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  options->jobs = cores > 0 ? static_cast<int>(cores) : 1;
  lookup_writer("svg", &options->writer);

  opterr = 0;
  optind = 1;
  int c;
  while ((c = getopt_long(argc, argv, ":f:c:s:o:j:qh", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'f': {
        const int code = lookup_writer(optarg, &options->writer);
        if (code == 1) {
          *message = std::string("unknown format '") + optarg + "'";
          return ParseResult::kUsageError;
        }
        if (code == 2) {
          *message = std::string("ambiguous format '") + optarg + "'";
          return ParseResult::kUsageError;
        }
        break;
      }
      case 'c':
        if (std::strcmp(optarg, "bw") == 0) {
          options->color_mode = 0;
        } else if (std::strcmp(optarg, "256") == 0) {
          options->color_mode = 1;
        } else if (std::strcmp(optarg, "16") == 0) {
          options->color_mode = 2;
        } else if (parse_fitted_colors(optarg, &options->fitted_colors)) {
          options->color_mode = kColorModeFitted;
        } else {
          *message = std::string("unknown colour mode '") + optarg + "' (bw, 256, 16, auto or auto:N with N from 2 to 256)";
          return ParseResult::kUsageError;
        }
        break;
      case kLayers:
        if (std::strcmp(optarg, "separate") == 0) {
          options->layers = LayerStyle::kSeparate;
        } else if (std::strcmp(optarg, "stacked") == 0) {
          options->layers = LayerStyle::kStacked;
        } else {
          *message = std::string("unknown layer style '") + optarg + "' (separate or stacked)";
          return ParseResult::kUsageError;
        }
        break;
      case 's':
        options->output_scale = output_scale_from_text(optarg);
        break;
      case 'o':
        options->output_folder = optarg;
        break;
      case kSavePrepared:
        options->save_prepared = optarg;
        break;
      case 'j':
        if (!parse_jobs(optarg, &options->jobs)) {
          *message = std::string("invalid number of jobs '") + optarg + "'";
          return ParseResult::kUsageError;
        }
        break;
      case 'q':
        options->quiet = true;
        break;
      case kMaxPixels:
        if (!parse_max_pixels(optarg, &options->max_pixels)) {
          *message = std::string("invalid number of pixels '") + optarg + "' (1 to 2^40)";
          return ParseResult::kUsageError;
        }
        break;
      case 'h':
        *message = kUsageText;
        return ParseResult::kExitSuccess;
      case kVersion:
        *message = "linovra-convert " LINOVRA_VERSION "\n";
        return ParseResult::kExitSuccess;
      case ':':
        *message = std::string("option '") + argv[optind - 1] + "' needs a value";
        return ParseResult::kUsageError;
      default:
        *message = std::string("unknown option '") + argv[optind - 1] + "'";
        return ParseResult::kUsageError;
    }
  }
  for (int i = optind; i < argc; ++i) options->inputs.emplace_back(argv[i]);
  if (options->inputs.empty()) {
    *message = "no input image given";
    return ParseResult::kUsageError;
  }
  if (!options->save_prepared.empty() && options->inputs.size() != 1) {
    *message = "--save-prepared takes exactly one input image";
    return ParseResult::kUsageError;
  }
  return ParseResult::kConvert;
}
