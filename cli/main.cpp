// linovra-convert: converts raster images into vector drawings from the
// command line.
#include <clocale>
#include <cstdio>

#include "cli/batch.h"
#include "cli/allocator_settings.h"
#include "cli/folders.h"
#include "cli/options.h"
#include "imaging/image.h"
#include "trace/read_status.h"

int main(int argc, char** argv) {
  restart_with_allocator_settings(argv);
  std::setlocale(LC_ALL, "");
  // Numbers in the output always carry a decimal point, whatever the locale.
  std::setlocale(LC_NUMERIC, "C");

  ConvertOptions options;
  std::string message;
  switch (parse_options(argc, argv, &options, &message)) {
    case ParseResult::kExitSuccess:
      std::fputs(message.c_str(), stdout);
      return 0;
    case ParseResult::kUsageError:
      std::fprintf(stderr, "linovra-convert: %s\nTry 'linovra-convert --help' for more information.\n",
                   message.c_str());
      return 2;
    case ParseResult::kConvert:
      break;
  }
  if (options.max_pixels != 0) {
    Image::SetPixelLimit(options.max_pixels);
    set_raster_pixel_limit(options.max_pixels);
  }
  std::string error;
  if (!make_folders(options.output_folder, &error)) {
    std::fprintf(stderr, "linovra-convert: %s\n", error.c_str());
    return 1;
  }
  return run_batch(options);
}
