// A whole conversion of one file: load and prepare (the colour mode taken
// from the input's size), the hand-off raster, the tracing run and an SVG
// written into a private folder that is emptied after each input.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/conversion.h"
#include "fuzz/fuzz_input.h"
#include "trace/read_status.h"
#include "writers/writer_registry.h"

namespace {

const std::string& work_folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "linovra-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::set_fuzz_limits();
  set_raster_pixel_limit(fuzz::kFuzzPixelLimit);
  const fuzz::InputFile input(data, size);
  const int color_mode = static_cast<int>(size % 3);
  Image image;
  std::string error;
  if (!load_prepared(input.path(), color_mode, image, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  const std::string raster = work_folder() + "/raster.bmp";
  if (!save_prepared_raster(image, color_mode, raster, &error)) std::abort();
  VectorFileJob job;
  lookup_writer("svg", &job.writer);
  job.color_mode = color_mode;
  job.raster_path = raster;
  job.output_path = work_folder() + "/out.svg";
  write_vector_file(job, &error);
  unlink(job.output_path.c_str());
  unlink(raster.c_str());
  return 0;
}
