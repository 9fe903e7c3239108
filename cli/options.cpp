#include "cli/options.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/conversion.h"
#include "writers/writer_registry.h"

const char* const kUsageText =
    "Usage: linovra-convert [OPTIONS] IMAGE...\n"
    "Converts raster images (BMP, JPEG, PNG, GIF, TIFF) into vector drawings.\n"
    "An IMAGE of - reads the image from standard input (with -o -).\n"
    "\n"
    "  -f, --format NAME        writer name or unique prefix: eps, postscript, ps, pdf,\n"
    "                           pdfpage, svg, dxf, geojson, pgm, gimppath, xfig   [svg]\n"
    "  -c, --colors MODE        bw | 256 | 16 | auto[:N]: black and white, or one\n"
    "                           layer per palette colour, drawn by every format;\n"
    "                           auto fits N colours (2-256, 24 when not given)  [bw]\n"
    "      --layers STYLE       separate | stacked | planar: colour layers side by\n"
    "                           side, painted over each other without gaps, or\n"
    "                           regions that share their boundaries, each pixel\n"
    "                           in one region [separate for 256 and 16, stacked\n"
    "                           for auto]\n"
    "  -s, --scale TEXT         output scale, as the dialog reads it (\"1:5\")      [1:1]\n"
    "  -o, --output DIR         output folder, made when missing; - writes the\n"
    "                           drawing to standard output [each input's folder]\n"
    "  -r, --recursive          folders among the IMAGEs: every image file below\n"
    "                           them (known by content), their tree mirrored under -o\n"
    "      --skip-existing      skip inputs whose output exists and is not older\n"
    "      --report FILE        append one JSON line per input to FILE\n"
    "      --all-pages          every page of a TIFF, every frame of a GIF: pdf,\n"
    "                           pdfpage, ps and pgm hold them in one file, the\n"
    "                           other writers write STEM-1, STEM-2, ...\n"
    "      --save-prepared FILE also write the prepared raster to FILE (one IMAGE only)\n"
    "  -j, --jobs N             conversions in parallel          [number of cores]\n"
    "  -q, --quiet              no progress line\n"
    "      --max-pixels N       refuse images of more than N pixels            [2^28]\n"
    "\n"
    "Tracing and threshold:\n"
    "      --turdsize N         drop outlines of at most N pixels, 0 or more (planar:\n"
    "                           merge regions of at most N pixels into their\n"
    "                           largest neighbour)                              [2]\n"
    "      --alphamax X         corner threshold, 0 (all corners) to 1.3334      [1.0]\n"
    "      --opttolerance X     curve optimisation tolerance, 0 to 10            [0.2]\n"
    "      --turnpolicy NAME    how ambiguous turns resolve: black, white, left,\n"
    "                           right, minority, majority, random           [minority]\n"
    "      --no-curve-opt       keep every curve segment (no joining)\n"
    "      --box N              box edge of the black and white threshold in\n"
    "                           pixels, 8 to 65536                               [64]\n"
    "      --balance X          weight of the whole image's threshold against\n"
    "                           each box's, 0 to 1                              [0.5]\n"
    "\n"
    "  -h, --help               this text\n"
    "      --version            the program's version\n";

namespace {

enum LongOnly {
  kSavePrepared = 256,
  kVersion,
  kMaxPixels,
  kLayers,
  kSkipExisting,
  kReport,
  kAllPages,
  kTurdSize,
  kAlphaMax,
  kOptTolerance,
  kTurnPolicy,
  kNoCurveOpt,
  kBox,
  kBalance,
};

struct TurnPolicyName {
  const char* name;
  int policy;
};
constexpr TurnPolicyName kTurnPolicies[] = {
    {"black", POTRACE_TURNPOLICY_BLACK},       {"white", POTRACE_TURNPOLICY_WHITE},
    {"left", POTRACE_TURNPOLICY_LEFT},         {"right", POTRACE_TURNPOLICY_RIGHT},
    {"minority", POTRACE_TURNPOLICY_MINORITY}, {"majority", POTRACE_TURNPOLICY_MAJORITY},
    {"random", POTRACE_TURNPOLICY_RANDOM},
};

// Whole numbers and decimals are read with a decimal point whatever the
// locale, and only when the whole text is the number.
bool parse_whole(const char* text, long min, long max, long* value) {
  const std::string_view view(text);
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), *value);
  return ec == std::errc() && end == view.data() + view.size() && *value >= min && *value <= max;
}

bool parse_decimal(const char* text, double min, double max, double* value) {
  const std::string_view view(text);
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), *value,
                                         std::chars_format::fixed);
  return ec == std::errc() && end == view.data() + view.size() && *value >= min && *value <= max;
}

std::string out_of_range(const char* option, const char* text, const char* range) {
  return std::string("invalid value '") + text + "' for " + option + " (allowed: " + range + ")";
}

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
      {"recursive", no_argument, nullptr, 'r'},
      {"skip-existing", no_argument, nullptr, kSkipExisting},
      {"report", required_argument, nullptr, kReport},
      {"all-pages", no_argument, nullptr, kAllPages},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersion},
      {"max-pixels", required_argument, nullptr, kMaxPixels},
      {"layers", required_argument, nullptr, kLayers},
      {"turdsize", required_argument, nullptr, kTurdSize},
      {"alphamax", required_argument, nullptr, kAlphaMax},
      {"opttolerance", required_argument, nullptr, kOptTolerance},
      {"turnpolicy", required_argument, nullptr, kTurnPolicy},
      {"no-curve-opt", no_argument, nullptr, kNoCurveOpt},
      {"box", required_argument, nullptr, kBox},
      {"balance", required_argument, nullptr, kBalance},
      {nullptr, 0, nullptr, 0},
  };
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  options->jobs = cores > 0 ? static_cast<int>(cores) : 1;
  lookup_writer("svg", &options->writer);

  opterr = 0;
  optind = 1;
  TracingKnobs& knobs = options->knobs;
  bool threshold_knob = false;
  long whole = 0;
  double decimal = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":f:c:s:o:j:qrh", kLongOptions, nullptr)) != -1) {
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
        } else if (std::strcmp(optarg, "planar") == 0) {
          options->layers = LayerStyle::kPlanar;
        } else {
          *message = std::string("unknown layer style '") + optarg + "' (separate, stacked or planar)";
          return ParseResult::kUsageError;
        }
        break;
      case 's':
        options->output_scale = output_scale_from_text(optarg);
        break;
      case 'o':
        options->to_stdout = std::strcmp(optarg, "-") == 0;
        options->output_folder = options->to_stdout ? "" : optarg;
        break;
      case 'r':
        options->recursive = true;
        break;
      case kSkipExisting:
        options->skip_existing = true;
        break;
      case kReport:
        options->report_path = optarg;
        break;
      case kAllPages:
        options->all_pages = true;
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
      case kTurdSize:
        if (!parse_whole(optarg, 0, INT_MAX, &whole)) {
          *message = out_of_range("--turdsize", optarg, "a whole number from 0 to 2147483647");
          return ParseResult::kUsageError;
        }
        knobs.turd_size = static_cast<int>(whole);
        break;
      case kAlphaMax:
        if (!parse_decimal(optarg, 0, 1.3334, &knobs.alpha_max)) {
          *message = out_of_range("--alphamax", optarg, "0 to 1.3334");
          return ParseResult::kUsageError;
        }
        break;
      case kOptTolerance:
        if (!parse_decimal(optarg, 0, 10, &knobs.opt_tolerance)) {
          *message = out_of_range("--opttolerance", optarg, "0 to 10");
          return ParseResult::kUsageError;
        }
        break;
      case kTurnPolicy: {
        const TurnPolicyName* found = nullptr;
        for (const TurnPolicyName& entry : kTurnPolicies) {
          if (std::strcmp(optarg, entry.name) == 0) found = &entry;
        }
        if (!found) {
          *message = out_of_range("--turnpolicy", optarg, "black, white, left, right, minority, majority, random");
          return ParseResult::kUsageError;
        }
        knobs.turn_policy = found->policy;
        break;
      }
      case kNoCurveOpt:
        knobs.curve_optimization = false;
        break;
      case kBox:
        if (!parse_whole(optarg, 8, 65536, &whole)) {
          *message = out_of_range("--box", optarg, "a whole number from 8 to 65536");
          return ParseResult::kUsageError;
        }
        knobs.box_size = static_cast<int>(whole);
        threshold_knob = true;
        break;
      case kBalance:
        if (!parse_decimal(optarg, 0, 1, &decimal)) {
          *message = out_of_range("--balance", optarg, "0 to 1");
          return ParseResult::kUsageError;
        }
        knobs.balance = static_cast<float>(decimal);
        threshold_knob = true;
        break;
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
  // The colour modes reduce the image to a palette without the threshold.
  if (threshold_knob && options->color_mode != 0) {
    *message = "--box and --balance tune the black and white threshold; they do nothing with -c";
    return ParseResult::kUsageError;
  }
  if (!options->save_prepared.empty() && (options->inputs.size() != 1 || options->recursive || options->all_pages)) {
    *message = "--save-prepared takes exactly one input image, without -r or --all-pages";
    return ParseResult::kUsageError;
  }
  const bool from_stdin = std::find(options->inputs.begin(), options->inputs.end(), "-") != options->inputs.end();
  if (from_stdin && options->inputs.size() != 1) {
    *message = "- (standard input) must be the only input";
    return ParseResult::kUsageError;
  }
  if (from_stdin && !options->to_stdout) {
    *message = "an image from standard input has no name for its output file; add -o - to write to standard output";
    return ParseResult::kUsageError;
  }
  if (options->to_stdout && (options->inputs.size() != 1 || options->recursive)) {
    *message = "-o - writes one drawing: give exactly one input and no -r";
    return ParseResult::kUsageError;
  }
  if (options->all_pages && options->to_stdout && !options->writer->multi_page) {
    *message = std::string("-o - with --all-pages needs a writer that holds several pages (pdf, pdfpage, ps, pgm), not ") +
               options->writer->name;
    return ParseResult::kUsageError;
  }
  return ParseResult::kConvert;
}

VectorFileJob vector_file_job(const ConvertOptions& options) {
  VectorFileJob job;
  job.writer = options.writer;
  job.color_mode = options.color_mode;
  job.layers = options.layers;
  job.output_scale = options.output_scale;
  job.knobs = options.knobs;
  return job;
}
