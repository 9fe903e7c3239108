/*
 * Reads the command line into a ConvertOptions record from one table, kOptionTable, whose entries
 * give each option's long name, letter, value name, help lines and setter. parse_options builds
 * getopt_long's arrays from that table, sets the defaults, then passes each option found to its
 * entry's setter, which writes through a ParseState and may end the parse with an error or with
 * text to print. After the scan the remaining arguments become inputs and combinations of options
 * are checked, since options come in any order. usage_text walks the same table to build the help.
 */
#include "cli/options.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>

#include "app/conversion.h"
#include "app/memory_budget.h"
#include "writers/writer_registry.h"

namespace {

// What the parse gathers besides the options record.
struct ParseState {
  // The record being filled, owned by parse_options's caller; the two flags below remember options
  // whose fitness can only be judged once every option is read.
  ConvertOptions& options;
  bool threshold_knob = false;  // --box or --balance given
  bool centerline_knob = false;  // --max-stroke-width or --stroke-tolerance given
};

// Takes one option's value (null for a flag) into the state. kConvert goes
// on with the parse; kUsageError and kExitSuccess end it with `message`.
using ApplyOption = ParseResult (*)(const char* value, ParseState& state, std::string* message);

// One option of the command line: how it is written, how its value is
// read, and its lines of the help text.
struct OptionEntry {
  const char* name;    // the long name, without "--"
  char letter;         // the short name, 0 for none
  const char* value;   // the value's name in the help; null for a flag
  const char* help;    // the help's lines for the option, joined by "\n"
  // Called with getopt's optarg each time the option appears; the setters shown assign their
  // fields rather than add to them, so a repeated option keeps its last value.
  ApplyOption apply;
  // A heading starting with a newline gives a blank line before a group title; a heading of just
  // "\n" leaves only the blank line.
  const char* heading = nullptr;  // printed before the option in the help
};

struct TurnPolicyName {
  const char* name;
  int policy;
};
// apply_turn_policy matches these names whole and case-sensitively; unlike --format, no prefix of
// a name is accepted.
constexpr TurnPolicyName kTurnPolicies[] = {
    {"black", POTRACE_TURNPOLICY_BLACK},       {"white", POTRACE_TURNPOLICY_WHITE},
    {"left", POTRACE_TURNPOLICY_LEFT},         {"right", POTRACE_TURNPOLICY_RIGHT},
    {"minority", POTRACE_TURNPOLICY_MINORITY}, {"majority", POTRACE_TURNPOLICY_MAJORITY},
    {"random", POTRACE_TURNPOLICY_RANDOM},
};

// Whole numbers and decimals are read with a decimal point whatever the
// locale, and only when the whole text is the number.
bool parse_whole(const char* text, long min, long max, long* value) {
  // std::from_chars reads base 10 without leading spaces or a '+' and fails on overflow, so "+5",
  // " 5", "5x" and an empty text are all refused, as is any value outside min..max.
  const std::string_view view(text);
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), *value);
  return ec == std::errc() && end == view.data() + view.size() && *value >= min && *value <= max;
}

bool parse_decimal(std::string_view text, double min, double max, double* value) {
  // The fixed format allows no exponent, so "1e3" stops after "1" and is refused; from_chars still
  // reads "inf", which passes a range ending at HUGE_VAL, so callers with an open top test
  // std::isfinite, while "nan" fails both comparisons.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, std::chars_format::fixed);
  return ec == std::errc() && end == text.data() + text.size() && *value >= min && *value <= max;
}

// Stores the text that main prints after the program's name and returns kUsageError, so a setter
// can return the call directly.
ParseResult usage_error(std::string* message, std::string text) {
  *message = std::move(text);
  return ParseResult::kUsageError;
}

// For example --jobs 0 gives: invalid value '0' for --jobs (allowed: a whole number from 1 to
// 1024).
ParseResult out_of_range(std::string* message, const char* option, const char* text, const std::string& allowed) {
  return usage_error(message, std::string("invalid value '") + text + "' for " + option + " (allowed: " + allowed + ")");
}

// A pixel count from 1 to 2^40, in decimal.
bool parse_max_pixels(const char* text, uint64_t* pixels) {
  // The unsigned read refuses a minus sign; the top is 1099511627776 pixels and zero is refused,
  // so main, which applies the limit only when it is not 0, applies any value read here.
  const std::string_view view(text);
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), *pixels);
  return ec == std::errc() && end == view.data() + view.size() && *pixels >= 1 && *pixels <= (1ull << 40);
}

// "white" or "#rrggbb" (hexadecimal digits of either case) as 0xRRGGBB.
bool parse_background(const char* text, int* color) {
  if (std::strcmp(text, "white") == 0) {
    *color = kWhiteBackground;
    return true;
  }
  const std::string_view view(text);
  // A '#' and six characters read as one base-16 number: "#FF8000" gives 0xFF8000, while "#12345g"
  // stops before 'g' and "#-12345" has no digit to start, so both are refused.
  if (view.size() != 7 || view[0] != '#') return false;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(view.data() + 1, view.data() + view.size(), value, 16);
  if (ec != std::errc() || end != view.data() + view.size()) return false;
  *color = static_cast<int>(value);
  return true;
}

// "auto" or "auto:N" with N from 2 to 256.
bool parse_fitted_colors(const char* text, int* colors) {
  // Plain "auto" takes kDefaultFittedColors; "auto:N" takes N only when the whole rest is a whole
  // number from 2 to 256, so "auto:" and "auto:300" are refused.
  if (std::strcmp(text, "auto") == 0) {
    *colors = kDefaultFittedColors;
    return true;
  }
  long value = 0;
  if (std::strncmp(text, "auto:", 5) != 0 || !parse_whole(text + 5, 2, 256, &value)) return false;
  *colors = static_cast<int>(value);
  return true;
}

constexpr const char* kScaleForms = "A:B, two numbers with 0 < A <= B, such as 1:1, 1:5 or 1:2.5";

// "A:B" with 0 < A <= B: the drawing is B/A times the image, cut to a whole
// number as the dialog cuts it. The dialog reads any text (a text it cannot
// read draws at 1:1); the command line takes only this form.
bool parse_scale(const char* text, int* scale) {
  // The text is only checked here, split at its first colon: "1:2.5" passes, while "2:1" (B below
  // A), "0:1" (A not above 0), "1:inf" and "1:2:3" (the rest is not one number) are refused. The
  // value stored comes from output_scale_from_text reading the whole text again.
  const std::string_view view(text);
  const size_t colon = view.find(':');
  double left = 0;
  double right = 0;
  if (colon == std::string_view::npos || !parse_decimal(view.substr(0, colon), 0, HUGE_VAL, &left) ||
      !parse_decimal(view.substr(colon + 1), 0, HUGE_VAL, &right) || !std::isfinite(right) || left <= 0 ||
      right < left) {
    return false;
  }
  *scale = output_scale_from_text(text);
  return true;
}

// The registry ends with an entry whose name is null; names are joined with ", " in registry order
// for the error messages.
std::string writer_names() {
  std::string names;
  for (const WriterEntry* entry = writer_registry; entry->name; ++entry) {
    names += names.empty() ? "" : ", ";
    names += entry->name;
  }
  return names;
}

ParseResult apply_format(const char* value, ParseState& state, std::string* message) {
  // lookup_writer is handed the writer field to fill; a result of 1 is reported as an unknown
  // name, 2 as an ambiguous start, and any other lets the parse go on.
  const int code = lookup_writer(value, &state.options.writer);
  if (code == 1) {
    return usage_error(message, std::string("unknown format '") + value + "' (allowed: " + writer_names() +
                                    ", or the start of exactly one of them)");
  }
  if (code == 2) {
    std::string matches;
    // Lists every registry name that begins with the given text, so the message shows each writer
    // the text could mean.
    for (const WriterEntry* entry = writer_registry; entry->name; ++entry) {
      if (std::strncmp(entry->name, value, std::strlen(value)) != 0) continue;
      matches += matches.empty() ? "" : ", ";
      matches += entry->name;
    }
    return usage_error(message,
                       std::string("ambiguous format '") + value + "' (the start of " + matches + "; give more letters)");
  }
  return ParseResult::kConvert;
}

ParseResult apply_colors(const char* value, ParseState& state, std::string* message) {
  ConvertOptions& options = state.options;
  // Modes 0, 1 and 2 are bw, 256 and 16; the checks after the scan treat 0 as the only mode that
  // uses the black and white threshold.
  if (std::strcmp(value, "bw") == 0) {
    options.color_mode = 0;
  } else if (std::strcmp(value, "256") == 0) {
    options.color_mode = 1;
  } else if (std::strcmp(value, "16") == 0) {
    options.color_mode = 2;
  } else if (parse_fitted_colors(value, &options.fitted_colors)) {
    options.color_mode = kColorModeFitted;
  } else if (std::strcmp(value, "classes") == 0) {
    options.color_mode = kColorModeClasses;
  } else {
    return usage_error(message, std::string("unknown colour mode '") + value +
                                    "' (bw, 256, 16, auto, auto:N with N from 2 to 256, or classes)");
  }
  return ParseResult::kConvert;
}

ParseResult apply_layers(const char* value, ParseState& state, std::string* message) {
  if (std::strcmp(value, "separate") == 0) {
    state.options.layers = LayerStyle::kSeparate;
  } else if (std::strcmp(value, "stacked") == 0) {
    state.options.layers = LayerStyle::kStacked;
  } else if (std::strcmp(value, "planar") == 0) {
    state.options.layers = LayerStyle::kPlanar;
  } else {
    return usage_error(message, std::string("unknown layer style '") + value + "' (separate, stacked or planar)");
  }
  return ParseResult::kConvert;
}

ParseResult apply_turn_policy(const char* value, ParseState& state, std::string* message) {
  for (const TurnPolicyName& entry : kTurnPolicies) {
    if (std::strcmp(value, entry.name) != 0) continue;
    state.options.knobs.turn_policy = entry.policy;
    return ParseResult::kConvert;
  }
  return out_of_range(message, "--turnpolicy", value, "black, white, left, right, minority, majority, random");
}

// Declared ahead of the table because the --help setter in it calls usage_text, which in turn
// reads the table.
std::string usage_text();

// The options in the order of the help text.
const OptionEntry kOptionTable[] = {
    {"format", 'f', "NAME",
     "writer name or unique prefix: eps, postscript, ps, pdf,\n"
     "pdfpage, svg, dxf, geojson, pgm, gimppath, xfig,\n"
     "gpkg, fgb                                        [svg]",
     apply_format},
    {"colors", 'c', "MODE",
     "bw | 256 | 16 | auto[:N] | classes: black and white,\n"
     "or one layer per palette colour, drawn by every\n"
     "format; auto fits N colours (2-256, 24 when not\n"
     "given); classes: the values of a paletted or\n"
     "single-band image as planar regions, one value\n"
     "a class                                          [bw]",
     apply_colors},
    {"layers", 0, "STYLE",
     "separate | stacked | planar: colour layers side by\n"
     "side, painted over each other without gaps, or\n"
     "regions that share their boundaries, each pixel\n"
     "in one region [separate for 256 and 16; for auto,\n"
     "stacked with faint regions merged and compact SVG\n"
     "path data, planar for icons whose transparency\n"
     "has a long edge; stacked named keeps the earlier\n"
     "drawing]",
     apply_layers},
    {"background", 0, "COLOUR",
     "paint transparent pixels over COLOUR: white or\n"
     "#rrggbb [auto and stacked layers leave them out\n"
     "of every layer; the other modes paint them white]",
     [](const char* value, ParseState& state, std::string* message) {
       if (parse_background(value, &state.options.background)) return ParseResult::kConvert;
       return out_of_range(message, "--background", value, "white or #rrggbb");
     }},
    {"backdrop", 0, nullptr,
     "with planar regions: paint a rectangle in the mean\n"
     "colour of their boundaries under them, so that\n"
     "smoothing viewers blend the seams with a colour of\n"
     "the picture (svg, pdf, eps, ps, xfig, pgm; not over\n"
     "transparent pixels)      [none: each area drawn once]",
     [](const char*, ParseState& state, std::string*) {
       // Only recorded: whether a backdrop fits depends on -c and --layers, which may come after
       // it, so it is judged once every option is read.
       state.options.backdrop = true;
       return ParseResult::kConvert;
     }},
    {"scale", 's', "A:B",
     "output scale: the drawing is B/A times the image,\n"
     "0 < A <= B, B/A cut to a whole number (\"1:5\")   [1:1]",
     [](const char* value, ParseState& state, std::string* message) {
       if (parse_scale(value, &state.options.output_scale)) return ParseResult::kConvert;
       return out_of_range(message, "--scale", value, kScaleForms);
     }},
    {"output", 'o', "DIR",
     "output folder, made when missing; - writes the\n"
     "drawing to standard output [each input's folder]",
     [](const char* value, ParseState& state, std::string*) {
       // -o - selects standard output and empties the folder, so main's make_folders returns at
       // once; a later -o DIR clears to_stdout again, the last -o winning.
       state.options.to_stdout = std::strcmp(value, "-") == 0;
       state.options.output_folder = state.options.to_stdout ? "" : value;
       return ParseResult::kConvert;
     }},
    {"recursive", 'r', nullptr,
     "folders among the IMAGEs: every image file below\n"
     "them (known by content), their tree mirrored under -o",
     [](const char*, ParseState& state, std::string*) {
       state.options.recursive = true;
       return ParseResult::kConvert;
     }},
    {"skip-existing", 0, nullptr, "skip inputs whose output exists and is not older",
     [](const char*, ParseState& state, std::string*) {
       state.options.skip_existing = true;
       return ParseResult::kConvert;
     }},
    {"report", 0, "FILE", "append one JSON line per input to FILE",
     [](const char* value, ParseState& state, std::string*) {
       state.options.report_path = value;
       return ParseResult::kConvert;
     }},
    {"all-pages", 0, nullptr,
     "every page of a TIFF, every frame of a GIF: pdf,\n"
     "pdfpage, ps and pgm hold them in one file, the\n"
     "other writers write STEM-1, STEM-2, ...",
     [](const char*, ParseState& state, std::string*) {
       state.options.all_pages = true;
       return ParseResult::kConvert;
     }},
    {"save-prepared", 0, "FILE", "also write the prepared raster to FILE (one IMAGE only)",
     [](const char* value, ParseState& state, std::string*) {
       // Recorded as given; the rule of one input without -r or --all-pages waits until the inputs
       // are known.
       state.options.save_prepared = value;
       return ParseResult::kConvert;
     }},
    {"jobs", 'j', "N", "conversions in parallel, 1 to 1024   [number of cores]",
     [](const char* value, ParseState& state, std::string* message) {
       long jobs = 0;
       // Replaces the default, the number of online cores, which parse_options sets before the
       // scan.
       if (!parse_whole(value, 1, 1024, &jobs)) {
         return out_of_range(message, "--jobs", value, "a whole number from 1 to 1024");
       }
       state.options.jobs = static_cast<int>(jobs);
       return ParseResult::kConvert;
     }},
    {"quiet", 'q', nullptr, "no progress line",
     [](const char*, ParseState& state, std::string*) {
       state.options.quiet = true;
       return ParseResult::kConvert;
     }},
    {"max-pixels", 0, "N", "refuse images of more than N pixels            [2^28]",
     [](const char* value, ParseState& state, std::string* message) {
       if (parse_max_pixels(value, &state.options.max_pixels)) return ParseResult::kConvert;
       return usage_error(message, std::string("invalid number of pixels '") + value + "' (1 to 2^40)");
     }},
    {"max-memory", 0, "SIZE",
     "refuse images whose conversion would need more\n"
     "memory, such as 512M or 2G (K, M, G, T: powers\n"
     "of 1024)      [half the memory, at most 16G]",
     [](const char* value, ParseState& state, std::string* message) {
       if (parse_memory_size(value, &state.options.max_memory)) return ParseResult::kConvert;
       return out_of_range(message, "--max-memory", value, kMemorySizeForms);
     }},
    {"trace", 0, "STYLE",
     "outline | centerline: black areas as filled shapes,\n"
     "or each drawn line as one stroke of its width,\n"
     "with every colour's lines in that colour [outline]",
     [](const char* value, ParseState& state, std::string* message) {
       if (std::strcmp(value, "outline") == 0) {
         state.options.knobs.trace = TraceStyle::kOutline;
       } else if (std::strcmp(value, "centerline") == 0) {
         state.options.knobs.trace = TraceStyle::kCenterline;
       } else {
         return out_of_range(message, "--trace", value, "outline, centerline");
       }
       return ParseResult::kConvert;
     },
     "\nTracing and threshold:\n"},
    {"max-stroke-width", 0, "PX",
     "with centerline: ink wider than PX pixels stays\n"
     "a filled shape, 1 to 500                      [12]",
     [](const char* value, ParseState& state, std::string* message) {
       // The flag lets the parse refuse these knobs when --trace centerline is absent, which is
       // known only at the end, since --trace may come later.
       if (!parse_decimal(value, 1, 500, &state.options.knobs.max_stroke_width)) {
         return out_of_range(message, "--max-stroke-width", value, "1 to 500 pixels");
       }
       state.centerline_knob = true;
       return ParseResult::kConvert;
     }},
    {"stroke-tolerance", 0, "PX",
     "with centerline: how far a stroke may stray from\n"
     "the middle of its line, 0.05 to 100 pixels  [0.75]",
     [](const char* value, ParseState& state, std::string* message) {
       if (!parse_decimal(value, 0.05, 100, &state.options.knobs.stroke_tolerance)) {
         return out_of_range(message, "--stroke-tolerance", value, "0.05 to 100 pixels");
       }
       state.centerline_knob = true;
       return ParseResult::kConvert;
     }},
    {"turdsize", 0, "N",
     "drop outlines of at most N pixels, 0 or more (planar:\n"
     "merge regions of at most N pixels into their\n"
     "largest neighbour and sharpen soft edges; 0\n"
     "keeps every pixel's region)                     [2]",
     [](const char* value, ParseState& state, std::string* message) {
       long whole = 0;
       // The top of INT_MAX keeps the cast to int exact.
       if (!parse_whole(value, 0, INT_MAX, &whole)) {
         return out_of_range(message, "--turdsize", value, "a whole number from 0 to 2147483647");
       }
       state.options.knobs.turd_size = static_cast<int>(whole);
       return ParseResult::kConvert;
     }},
    {"alphamax", 0, "X", "corner threshold, 0 (all corners) to 1.3334      [1.0]",
     [](const char* value, ParseState& state, std::string* message) {
       if (parse_decimal(value, 0, 1.3334, &state.options.knobs.alpha_max)) return ParseResult::kConvert;
       return out_of_range(message, "--alphamax", value, "0 to 1.3334");
     }},
    {"opttolerance", 0, "X", "curve optimisation tolerance, 0 to 10            [0.2]",
     [](const char* value, ParseState& state, std::string* message) {
       if (parse_decimal(value, 0, 10, &state.options.knobs.opt_tolerance)) return ParseResult::kConvert;
       return out_of_range(message, "--opttolerance", value, "0 to 10");
     }},
    {"turnpolicy", 0, "NAME",
     "how ambiguous turns resolve: black, white, left,\n"
     "right, minority, majority, random           [minority]",
     apply_turn_policy},
    {"no-curve-opt", 0, nullptr, "keep every curve segment (no joining)",
     [](const char*, ParseState& state, std::string*) {
       state.options.knobs.curve_optimization = false;
       return ParseResult::kConvert;
     }},
    {"box", 0, "N",
     "box edge of the black and white threshold in\n"
     "pixels, 8 to 65536                               [64]",
     [](const char* value, ParseState& state, std::string* message) {
       // The flag marks a threshold knob, refused after the scan unless -c is bw.
       long whole = 0;
       if (!parse_whole(value, 8, 65536, &whole)) {
         return out_of_range(message, "--box", value, "a whole number from 8 to 65536");
       }
       state.options.knobs.box_size = static_cast<int>(whole);
       state.threshold_knob = true;
       return ParseResult::kConvert;
     }},
    {"balance", 0, "X",
     "weight of the whole image's threshold against\n"
     "each box's, 0 to 1                              [0.5]",
     [](const char* value, ParseState& state, std::string* message) {
       double decimal = 0;
       if (!parse_decimal(value, 0, 1, &decimal)) return out_of_range(message, "--balance", value, "0 to 1");
       state.options.knobs.balance = static_cast<float>(decimal);
       state.threshold_knob = true;
       return ParseResult::kConvert;
     }},
    {"crs", 0, "SYSTEM",
     "source | wgs84: the image's own coordinate system,\n"
     "or longitude and latitude [wgs84 for geojson, as\n"
     "RFC 7946 asks; source for the others]",
     [](const char* value, ParseState& state, std::string* message) {
       if (std::strcmp(value, "source") == 0) {
         state.options.map_crs = MapCrs::kSource;
       } else if (std::strcmp(value, "wgs84") == 0) {
         state.options.map_crs = MapCrs::kWgs84;
       } else {
         return out_of_range(message, "--crs", value, "source, wgs84");
       }
       return ParseResult::kConvert;
     },
     "\nMaps: an image with GeoTIFF tags, or a world file (and a .prj) beside it, is\n"
     "drawn in map coordinates by dxf, geojson, gpkg and fgb:\n"},
    {"nodata", 0, "V",
     "with classes: the value of pixels that hold no data,\n"
     "which are in no region  [the GeoTIFF's own, if any]",
     [](const char* value, ParseState& state, std::string* message) {
       // The open range lets "inf" and "-inf" through parse_decimal, hence the isfinite test; a
       // value given here takes the place of the nodata a GeoTIFF stores, and is refused after the
       // scan unless -c classes.
       double nodata = 0;
       if (!parse_decimal(value, -HUGE_VAL, HUGE_VAL, &nodata) || !std::isfinite(nodata)) {
         return out_of_range(message, "--nodata", value, "a number");
       }
       state.options.knobs.nodata = nodata;
       return ParseResult::kConvert;
     }},
    {"flatten", 0, "PX",
     "gpkg, fgb and geojson on a map draw each boundary as\n"
     "lines within PX pixels of its fit, 0.01 to 10  [0.2]",
     [](const char* value, ParseState& state, std::string* message) {
       if (parse_decimal(value, 0.01, 10, &state.options.flatten_tolerance)) return ParseResult::kConvert;
       return out_of_range(message, "--flatten", value, "0.01 to 10");
     }},
    {"help", 'h', nullptr, "this text",
     [](const char*, ParseState&, std::string* message) {
       *message = usage_text();
       // The parse ends at the first --help or --version with kExitSuccess; main prints the
       // message and exits 0, so no images are needed and later options go unread.
       return ParseResult::kExitSuccess;
     },
     "\n"},
    {"version", 0, nullptr, "the program's version",
     [](const char*, ParseState&, std::string* message) {
       *message = "linovra-convert " LINOVRA_VERSION "\n";
       return ParseResult::kExitSuccess;
     }},
};

// getopt's value for an option without a letter: past every character.
constexpr int kLongOnly = 256;

// A letter is its own code; a long-only option gets 256 plus its table index, past any char, so
// --layers, entry 2, is 258, and the table's order fixes these codes.
int option_code(const OptionEntry& entry) {
  return entry.letter ? entry.letter : kLongOnly + static_cast<int>(&entry - kOptionTable);
}

// Searches back from getopt's code; '?', which getopt returns for an unknown option, is no entry's
// letter, so it yields null.
const OptionEntry* entry_of(int code) {
  for (const OptionEntry& entry : kOptionTable) {
    if (option_code(entry) == code) return &entry;
  }
  return nullptr;
}

std::string usage_text() {
  // The help's second column, where each option's lines start.
  constexpr size_t kHelpColumn = 27;
  std::string text =
      "Usage: linovra-convert [OPTIONS] IMAGE...\n"
      "Converts raster images (BMP, JPEG, PNG, GIF, TIFF) into vector drawings.\n"
      "An IMAGE of - reads the image from standard input (with -o -).\n"
      "\n";
  for (const OptionEntry& entry : kOptionTable) {
    // Headings carry their own newlines and are printed whole before the option's first line.
    if (entry.heading) text += entry.heading;
    // Both starts are eight characters up to the long name, "  -f, --" and "      --", so long
    // names line up.
    std::string line = entry.letter ? std::string("  -") + entry.letter + ", --" : std::string("      --");
    line += entry.name;
    if (entry.value) line += std::string(" ") + entry.value;
    // Pads to the help column, or adds one space when the start already reaches it: "  -f,
    // --format NAME" has 19 characters and gains 8, while "      --max-stroke-width PX" has
    // exactly 27 and gains 1, so its help starts one column further than the rest.
    line.append(line.size() < kHelpColumn ? kHelpColumn - line.size() : 1, ' ');
    // Each newline-separated help line follows the option's start the first time and 27 spaces
    // after that; a last line without a newline ends at the terminator, which also ends the loop.
    for (const char* help = entry.help; *help;) {
      const char* end = std::strchr(help, '\n');
      if (!end) end = help + std::strlen(help);
      text += line;
      text.append(help, end);
      text += '\n';
      line.assign(kHelpColumn, ' ');
      help = *end ? end + 1 : end;
    }
  }
  return text;
}

}  // namespace

ParseResult parse_options(int argc, char** argv, ConvertOptions* options, std::string* message) {
  std::vector<option> long_options;
  // The leading ':' makes getopt return ':' rather than '?' for a missing value, and each letter
  // that takes a value is followed by ':', giving ":f:c:s:o:rj:qh" for this table.
  std::string letters = ":";
  for (const OptionEntry& entry : kOptionTable) {
    // A long option returns its entry's code, the letter when it has one, so long and short forms
    // reach the same setter.
    long_options.push_back({entry.name, entry.value ? required_argument : no_argument, nullptr, option_code(entry)});
    if (entry.letter) letters += entry.value ? std::string{entry.letter, ':'} : std::string{entry.letter};
  }
  // getopt_long finds the end of the array by this all-zero entry.
  long_options.push_back({nullptr, 0, nullptr, 0});

  // Defaults are set before the scan so that options given override them; sysconf's -1 on failure
  // gives one job.
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  options->jobs = cores > 0 ? static_cast<int>(cores) : 1;
  lookup_writer("svg", &options->writer);
  options->max_memory = default_memory_budget();

  // getopt prints nothing itself, every message being made here, and the scan starts at argv[1].
  opterr = 0;
  optind = 1;
  ParseState state{*options};
  int code;
  while ((code = getopt_long(argc, argv, letters.c_str(), long_options.data(), nullptr)) != -1) {
    if (code == ':') return usage_error(message, std::string("option '") + argv[optind - 1] + "' needs a value");
    const OptionEntry* entry = entry_of(code);
    if (!entry) return usage_error(message, std::string("unknown option '") + argv[optind - 1] + "'");
    // optarg is null for flags, which their setters ignore; any result other than kConvert, from
    // an error or from --help or --version, ends the parse at once.
    const ParseResult result = entry->apply(optarg, state, message);
    if (result != ParseResult::kConvert) return result;
  }
  // With getopt_long's default reordering of arguments, options may also follow the images;
  // whatever was not an option is an input, in the order given.
  for (int i = optind; i < argc; ++i) options->inputs.emplace_back(argv[i]);
  // Derived after the scan since --layers and --trace may come in any order; the checks below run
  // in a fixed order and only the first that fails is reported.
  options->knobs.merge_faint_regions = !draws_earlier_stacked_layers(options->layers, options->knobs.trace);
  // Checked after the scan, so --help and --version succeed without images.
  if (options->inputs.empty()) return usage_error(message, "no input image given");
  // The colour modes reduce the image to a palette without the threshold.
  if (state.threshold_knob && options->color_mode != 0) {
    return usage_error(message, "--box and --balance tune the black and white threshold; they do nothing with -c");
  }
  if (options->knobs.nodata && options->color_mode != kColorModeClasses) {
    return usage_error(message, "--nodata names the value of pixels without data among classes; it needs -c classes");
  }
  // Only the separate and stacked styles are refused here, so any other value of layers passes
  // with classes.
  if (options->color_mode == kColorModeClasses &&
      (options->layers == LayerStyle::kSeparate || options->layers == LayerStyle::kStacked)) {
    return usage_error(message, "-c classes draws its values as planar regions; --layers takes only planar with it");
  }
  if (options->color_mode == kColorModeClasses && options->knobs.trace == TraceStyle::kCenterline) {
    return usage_error(message, "-c classes draws its values as regions; --trace centerline does not apply");
  }
  if (state.centerline_knob && options->knobs.trace != TraceStyle::kCenterline) {
    return usage_error(message,
                       "--max-stroke-width and --stroke-tolerance tune centre-line tracing; they need --trace centerline");
  }
  if (options->backdrop && (options->color_mode == kColorModeClasses ||
                            resolved_layer_style(options->color_mode, options->layers) != LayerStyle::kPlanar)) {
    // Classes tile the raster themselves: a shape under them would overlap every region of the layer.
    return usage_error(message, "--backdrop goes under the regions of a planar map; it needs --layers planar, not -c classes");
  }
  // --save-prepared copies the raster of one conversion, so more inputs, -r or --all-pages are
  // refused.
  if (!options->save_prepared.empty() && (options->inputs.size() != 1 || options->recursive || options->all_pages)) {
    return usage_error(message, "--save-prepared takes exactly one input image, without -r or --all-pages");
  }
  // For example "a.png -" is refused here, and "-" alone needs -o - as well, since no output file
  // name can come from standard input.
  const bool from_stdin = std::find(options->inputs.begin(), options->inputs.end(), "-") != options->inputs.end();
  if (from_stdin && options->inputs.size() != 1) {
    return usage_error(message, "- (standard input) must be the only input");
  }
  if (from_stdin && !options->to_stdout) {
    return usage_error(message,
                       "an image from standard input has no name for its output file; add -o - to write to standard output");
  }
  if (options->to_stdout && (options->inputs.size() != 1 || options->recursive)) {
    return usage_error(message, "-o - writes one drawing: give exactly one input and no -r");
  }
  // Without a multi_page writer each page goes to a file of its own, which standard output cannot
  // hold, so for example -f svg --all-pages -o - is refused.
  if (options->all_pages && options->to_stdout && !options->writer->multi_page) {
    return usage_error(message,
                       std::string("-o - with --all-pages needs a writer that holds several pages (pdf, pdfpage, ps, pgm), not ") +
                           options->writer->name);
  }
  return ParseResult::kConvert;
}

// Copies the settings every conversion shares; convert_file fills in source_path, raster_path and
// output_path for each input.
VectorFileJob vector_file_job(const ConvertOptions& options) {
  VectorFileJob job;
  job.writer = options.writer;
  job.color_mode = options.color_mode;
  job.layers = options.layers;
  job.output_scale = options.output_scale;
  job.knobs = options.knobs;
  job.map_crs = options.map_crs;
  job.flatten_tolerance = options.flatten_tolerance;
  job.backdrop = options.backdrop;
  return job;
}

// Passes the colour mode, the layer style and the --background colour to the three-argument
// background_to_read.
int background_to_read(const ConvertOptions& options) {
  return background_to_read(options.color_mode, options.layers, options.background);
}
