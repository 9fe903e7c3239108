#include "cli/convert_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/conversion.h"
#include "app/memory_budget.h"
#include "app/output_file.h"
#include "app/private_temp.h"
#include "app/temp_files.h"
#include "cli/folders.h"
#include "cli/progress.h"
#include "gis/map_frame_reader.h"
#include "imaging/image.h"
#include "trace/tracing_run.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Removes the worker's hand-off raster whatever way the conversion ends; it
// is enrolled before it is made, so that no signal finds it unlisted.
class RasterFile {
 public:
  explicit RasterFile(std::string path) : path_(std::move(path)), slot_(enrol_temp_file(path_)) {}
  ~RasterFile() {
    unlink(path_.c_str());
    release_temp_file(slot_);
  }
  RasterFile(const RasterFile&) = delete;
  RasterFile& operator=(const RasterFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int slot_;
};

// Puts the progress display back to its start when a conversion ends.
struct StageReset {
  StageReset() = default;
  StageReset(const StageReset&) = delete;
  StageReset& operator=(const StageReset&) = delete;
  ~StageReset() {
    set_conversion_stage(ConversionStage::kStarting);
    set_conversion_page(0);
  }
};

bool copy_file(const std::string& from, const std::string& to, std::string* error) {
  const FilePtr source(std::fopen(from.c_str(), "rb"));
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

// Standard input as a stream the decoders can seek in: a regular file is
// read where it is; a pipe is copied into memory (an anonymous memory file,
// nothing in any folder), taking as much memory as the image holds.
FilePtr open_standard_input(std::string* error) {
  struct stat info {};
  if (fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode) && lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) {
    const int fd = dup(STDIN_FILENO);
    FILE* stream = fd < 0 ? nullptr : fdopen(fd, "rb");
    if (!stream && fd >= 0) close(fd);
    if (!stream) *error = std::string("cannot read standard input: ") + std::strerror(errno);
    return FilePtr(stream);
  }
  const int fd = memfd_create("linovra-stdin", MFD_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot hold standard input: ") + std::strerror(errno);
    return nullptr;
  }
  FilePtr stream(fdopen(fd, "w+b"));
  if (!stream) {
    close(fd);
    *error = std::string("cannot hold standard input: ") + std::strerror(errno);
    return nullptr;
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = std::string("cannot read standard input: ") + std::strerror(errno);
      return nullptr;
    }
    if (std::fwrite(buffer.data(), 1, static_cast<size_t>(got), stream.get()) != static_cast<size_t>(got)) {
      *error = std::string("cannot hold standard input: ") + std::strerror(errno);
      return nullptr;
    }
  }
  if (std::fflush(stream.get()) != 0 || std::fseek(stream.get(), 0, SEEK_SET) != 0) {
    *error = std::string("cannot hold standard input: ") + std::strerror(errno);
    return nullptr;
  }
  return stream;
}

FilePtr open_input(const std::string& input, std::string* error) {
  if (input == "-") return open_standard_input(error);
  FilePtr stream(std::fopen(input.c_str(), "rb"));
  if (!stream) *error = std::strerror(errno);
  return stream;
}

bool load_input(const std::string& input, const ConvertOptions& options, Image& image, std::string* error) {
  if (input == "-") {
    FilePtr stream = open_standard_input(error);
    return stream && load_prepared(stream.get(), options.color_mode, image, error, options.fitted_colors, options.knobs,
                                   background_to_read(options));
  }
  FILE* probe = std::fopen(input.c_str(), "rb");
  if (!probe) {
    *error = std::strerror(errno);
    return false;
  }
  std::fclose(probe);
  return load_prepared(input, options.color_mode, image, error, options.fitted_colors, options.knobs,
                       background_to_read(options));
}

void add(ConvertResult* result, const TracingOutcome& outcome) {
  result->pages += outcome.pages;
  result->paths += outcome.paths;
  result->layers += outcome.layers;
}

// Writes the whole drawing to standard output, and only a whole drawing:
// it is made in memory first, so a failure sends nothing.
bool write_to_stdout(const VectorFileJob& job, TracingOutcome* outcome, std::string* error) {
  char* data = nullptr;
  size_t size = 0;
  FILE* memory = open_memstream(&data, &size);
  if (!memory) {
    *error = std::string("out of memory: ") + std::strerror(errno);
    return false;
  }
  struct Buffer {
    char*& data;
    ~Buffer() { std::free(data); }
  } owned{data};
  const bool written = write_vector_stream(job, memory, error, outcome);
  if (std::fclose(memory) != 0 && written) {
    *error = std::string("out of memory: ") + std::strerror(errno);
    return false;
  }
  if (!written) return false;
  hold_termination_signals();
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(STDOUT_FILENO, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = std::string("cannot write to standard output: ") + std::strerror(n < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Traces a raster into its output file. The last file of an input is put
// in place with termination held, so that it is reported once it is there.
bool write_output(VectorFileJob job, const std::string& output_path, const std::string& folder, bool last,
                  ConvertResult* result, std::string* error) {
  job.output_path = output_path;
  if (!make_folders(folder, error)) return false;
  OutputFile output;
  TracingOutcome outcome;
  if (!output.open(output_path, error) || !write_vector_stream(job, output.stream(), error, &outcome)) return false;
  if (last) hold_termination_signals();
  if (!output.commit(error)) return false;
  add(result, outcome);
  return true;
}

// The input's last (or only) drawing: to standard output with -o -,
// otherwise into `output_path`.
bool write_drawing(VectorFileJob job, const ConvertOptions& options, const BatchItem& item,
                   const std::string& output_path, ConvertResult* result, std::string* error) {
  if (options.to_stdout) {
    TracingOutcome outcome;
    job.output_path = "-";
    if (!write_to_stdout(job, &outcome, error)) return false;
    add(result, outcome);
    result->output = "-";
    return true;
  }
  result->output = output_path;
  return write_output(job, output_path, item.output_folder, true, result, error);
}

// Every page of the input. A writer that holds several pages gets them all
// in one hand-off stream, one raster after another, and writes one file.
// Otherwise each page is traced into a file of its own, STEM-N, the first
// page's last: its presence says that the input is complete. An input of
// one page keeps the plain name.
bool convert_pages(const ConvertOptions& options, const BatchItem& item, const VectorFileJob& base,
                   const std::string& temp_folder, ConvertResult* result, std::string* error) {
  FilePtr input = open_input(item.input, error);
  if (!input) return false;
  // Classes take the nodata value a GeoTIFF stores (its first image's, as
  // GDAL reads it) unless --nodata names one.
  TracingKnobs knobs = options.knobs;
  if (options.color_mode == kColorModeClasses && !knobs.nodata && item.input != "-" &&
      !read_stored_nodata(item.input, &knobs.nodata, error))
    return false;
  const std::string prefix = temp_folder + "/Ombrelt-" + std::to_string(getpid());
  RasterFile page_raster(prefix + "-page.bmp");
  RasterFile first_raster(prefix + "-1.bmp");
  const bool one_file = options.writer->multi_page;
  RasterFile stream_raster(prefix + ".bmp");
  FilePtr stream;
  if (one_file) {
    // A fresh file in the private folder, as the hand-off raster always is.
    unlink(stream_raster.path().c_str());
    const int fd = open(stream_raster.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    stream.reset(fd < 0 ? nullptr : fdopen(fd, "wb"));
    if (!stream) {
      if (fd >= 0) close(fd);
      *error = "cannot write " + stream_raster.path() + ": " + std::strerror(errno);
      return false;
    }
  }
  int pages = 0;
  bool ok = true;
  bool loaded = false;
  {
    // The last page is freed before its drawing is traced; the progress
    // display never reads it after it is gone.
    Image image;
    const StageReset stage_reset;
    set_conversion_page(1);
    set_conversion_stage(ConversionStage::kPreparing, &image);
    loaded = load_prepared_pages(
        input.get(), options.color_mode, image,
        [&](Image& page) {
          ++pages;
          const std::string& raster = pages == 1 && !one_file ? first_raster.path() : page_raster.path();
          ok = save_prepared_raster(page, options.color_mode, raster, error);
          if (ok && one_file) ok = append_file(raster, stream.get(), error);
          if (ok && !one_file && pages > 1) {
            VectorFileJob job = base;
            job.raster_path = raster;
            set_conversion_stage(ConversionStage::kTracing);
            ok = write_output(job, page_output_path(options, item, pages), item.output_folder, false, result, error);
          }
          set_conversion_page(pages + 1);
          set_conversion_stage(ConversionStage::kPreparing, &image);
          return ok;
        },
        error, options.fitted_colors, knobs, background_to_read(options));
  }
  if (!loaded || !ok) return false;
  // The pages' rasters go to the tracing run in one stream; the first
  // page's file is traced last.
  const StageReset stage_reset;
  set_conversion_page(one_file ? 0 : 1);
  set_conversion_stage(ConversionStage::kTracing);
  VectorFileJob job = base;
  if (one_file) {
    if (std::fclose(stream.release()) != 0) {
      *error = "cannot write " + stream_raster.path() + ": " + std::strerror(errno);
      return false;
    }
    job.raster_path = stream_raster.path();
    return write_drawing(job, options, item, output_path_for(options, item), result, error);
  }
  job.raster_path = first_raster.path();
  return write_drawing(job, options, item,
                       pages == 1 ? output_path_for(options, item) : page_output_path(options, item, 1), result,
                       error);
}

}  // namespace

bool append_file(const std::string& from, FILE* to, std::string* error) {
  FilePtr in(std::fopen(from.c_str(), "rb"));
  if (!in) {
    *error = "cannot read " + from + ": " + std::strerror(errno);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0) {
    if (std::fwrite(buffer.data(), 1, n, to) != n) {
      *error = std::string("cannot write the hand-off raster: ") + std::strerror(errno);
      return false;
    }
  }
  if (std::ferror(in.get())) {
    *error = "cannot read " + from;
    return false;
  }
  return true;
}

bool convert_file(const ConvertOptions& options, const BatchItem& item, ConvertResult* result, std::string* error) {
  VectorFileJob job = vector_file_job(options);
  const MemoryGate gate(options.max_memory, options.color_mode, options.layers, options.knobs.trace);
  if (item.input != "-") job.source_path = item.input;
  if (options.all_pages) {
    const std::string folder = private_temp_folder(error);
    return !folder.empty() && convert_pages(options, item, job, folder, result, error);
  }

  Image image;
  // The progress display never reads the image after it is gone.
  const StageReset stage_reset;
  set_conversion_stage(ConversionStage::kPreparing, &image);
  if (!load_input(item.input, options, image, error)) return false;
  set_conversion_stage(ConversionStage::kPreparing);

  const std::string folder = private_temp_folder(error);
  if (folder.empty()) return false;
  RasterFile raster(folder + "/Ombrelt-" + std::to_string(getpid()) + ".bmp");
  if (!save_prepared_raster(image, options.color_mode, raster.path(), error)) return false;
  if (!options.save_prepared.empty() && !copy_file(raster.path(), options.save_prepared, error)) return false;
  // The tracing run reads the raster file; the image's memory is its own.
  image.Destroy();
  job.raster_path = raster.path();
  set_conversion_stage(ConversionStage::kTracing);
  return write_drawing(job, options, item, output_path_for(options, item), result, error);
}
