#include "cli/convert_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/conversion.h"
#include "app/output_file.h"
#include "app/private_temp.h"
#include "cli/progress.h"
#include "imaging/image.h"

namespace {

// Removes the worker's hand-off raster whatever way the conversion ends.
struct RasterFile {
  std::string path;
  ~RasterFile() {
    if (!path.empty()) unlink(path.c_str());
  }
};

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

bool copy_file(const std::string& from, const std::string& to, std::string* error) {
  const std::unique_ptr<FILE, FileCloser> source(std::fopen(from.c_str(), "rb"));
  FILE* in = source.get();
  if (!in) {
    *error = "cannot read " + from + ": " + std::strerror(errno);
    return false;
  }
  OutputFile out;
  bool ok = out.open(to, error);
  std::vector<char> buffer(1 << 16);
  size_t n;
  while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
    if (std::fwrite(buffer.data(), 1, n, out.stream()) != n) {
      *error = "cannot write " + to + ": " + std::strerror(errno);
      ok = false;
    }
  }
  if (ok && std::ferror(in)) {
    *error = "cannot read " + from;
    ok = false;
  }
  return ok && out.commit(error);
}

}  // namespace

std::string output_path_for(const ConvertOptions& options, const std::string& input) {
  std::string folder = options.output_folder;
  if (folder.empty()) {
    const size_t slash = input.rfind('/');
    folder = slash == std::string::npos ? "." : input.substr(0, slash + 1);
  }
  folder = normalize_output_folder(folder);
  return folder + output_stem(input) + options.writer->extension;
}

bool convert_file(const ConvertOptions& options, const std::string& input, std::string* error) {
  FILE* probe = std::fopen(input.c_str(), "rb");
  if (!probe) {
    *error = std::strerror(errno);
    return false;
  }
  std::fclose(probe);

  Image image;
  // The progress display never reads the image after it is gone.
  struct StageReset {
    ~StageReset() { set_conversion_stage(ConversionStage::kStarting); }
  } stage_reset;
  set_conversion_stage(ConversionStage::kPreparing, &image);
  if (!load_prepared(input, options.color_mode, image, error, options.fitted_colors)) return false;
  set_conversion_stage(ConversionStage::kPreparing);

  RasterFile raster;
  const std::string folder = private_temp_folder(error);
  if (folder.empty()) return false;
  raster.path = folder + "/Ombrelt-" + std::to_string(getpid()) + ".bmp";
  if (!save_prepared_raster(image, options.color_mode, raster.path, error)) return false;
  if (!options.save_prepared.empty() && !copy_file(raster.path, options.save_prepared, error)) return false;

  VectorFileJob job;
  job.writer = options.writer;
  job.color_mode = options.color_mode;
  job.layers = options.layers;
  job.output_scale = options.output_scale;
  job.raster_path = raster.path;
  job.output_path = output_path_for(options, input);
  set_conversion_stage(ConversionStage::kTracing);
  return write_vector_file(job, error);
}
