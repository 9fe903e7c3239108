// The extension module `linovra`: converts images from Python exactly as
// linovra-convert does. The options are read by the converter's own parser,
// the image is prepared and traced by the same functions, so the bytes are
// the converter's.
//
// Threads: loading and preparing an image keeps its state in the image, so
// calls from several threads prepare in parallel with the GIL released. The
// tracing run and the writers work on single process-wide instances (the
// render settings, the layer table, the writers' small states); that step
// is serialized by one mutex. The pixel ceiling is process-wide too: a call
// that sets its own (max_pixels) runs alone.
#include <fcntl.h>
#include <locale.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pybind11/numpy.h>
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/conversion.h"
#include "app/memory_budget.h"
#include "app/output_file.h"
#include "app/private_temp.h"
#include "cli/batch_inputs.h"
#include "cli/convert_file.h"
#include "cli/folders.h"
#include "cli/options.h"
#include "imaging/image.h"
#include "imaging/pixel_import.h"
#include "trace/read_status.h"
#include "trace/tracing_run.h"
#include "writers/writer_registry.h"

namespace py = pybind11;

namespace {

// A failed conversion, raised in Python as linovra.Error, or as
// linovra.FileError when a file could not be read or written.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& reason, std::string filename = {})
      : std::runtime_error(reason), filename_(std::move(filename)) {}
  static Failure file(const std::string& reason, std::string filename, int error_number) {
    Failure failure(reason, std::move(filename));
    failure.file_ = true;
    failure.error_number_ = error_number;
    return failure;
  }

  const std::string& filename() const { return filename_; }
  bool is_file_error() const { return file_; }
  int error_number() const { return error_number_; }

 private:
  std::string filename_;
  bool file_ = false;
  int error_number_ = 0;
};

// Numbers are read and written with a decimal point on this thread while it
// converts, whatever locale the program set (Python's locale.setlocale
// changes the C library's).
class CNumbers {
 public:
  CNumbers() : saved_(uselocale(c_locale())) {}
  ~CNumbers() { uselocale(saved_); }
  CNumbers(const CNumbers&) = delete;
  CNumbers& operator=(const CNumbers&) = delete;

 private:
  static locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
  }
  locale_t saved_;
};

// The tracing run and the writers: one conversion at a time.
std::mutex tracing_mutex;
// getopt keeps its state in globals.
std::mutex parse_mutex;
// The image kit's and the raster reader's pixel ceilings, shared by every
// call: held shared by calls that keep the default, alone by a call that
// sets its own ceiling for as long as it runs. Taken before tracing_mutex.
std::shared_mutex limit_mutex;

// The pixel ceiling of one call, as linovra-convert --max-pixels sets it
// for its run; 0 keeps the default.
class PixelCeiling {
 public:
  explicit PixelCeiling(uint64_t pixels) : pixels_(pixels) {
    if (pixels_ == 0) {
      limit_mutex.lock_shared();
      return;
    }
    limit_mutex.lock();
    Image::SetPixelLimit(pixels_);
    set_raster_pixel_limit(pixels_);
  }
  ~PixelCeiling() {
    if (pixels_ == 0) {
      limit_mutex.unlock_shared();
      return;
    }
    Image::SetPixelLimit(Image::kMaxPixels);
    set_raster_pixel_limit(kDefaultRasterPixelLimit);
    limit_mutex.unlock();
  }
  PixelCeiling(const PixelCeiling&) = delete;
  PixelCeiling& operator=(const PixelCeiling&) = delete;

 private:
  uint64_t pixels_;
};

// A file of this call alone in the user's private temporary folder, removed
// when the call ends.
class PrivateFile {
 public:
  explicit PrivateFile(const std::string& name_start, const std::string& extension) {
    std::string error;
    const std::string folder = private_temp_folder(&error);
    if (folder.empty()) throw Failure(error);
    std::string pattern = folder + "/" + name_start + "-XXXXXX" + extension;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemps(buffer.data(), static_cast<int>(extension.size()));
    if (fd < 0) {
      const int error_number = errno;
      throw Failure::file("cannot create a temporary file in " + folder + ": " + std::strerror(error_number), folder,
                          error_number);
    }
    close(fd);
    path_ = buffer.data();
  }
  ~PrivateFile() { unlink(path_.c_str()); }
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The bytes of an image file as a file in memory that the decoders can read
// and seek in, as the converter holds standard input: nothing in any folder.
FilePtr memory_file(const std::string& bytes) {
  const int fd = memfd_create("linovra-image", MFD_CLOEXEC);
  FILE* stream = fd < 0 ? nullptr : fdopen(fd, "w+b");
  if (!stream && fd >= 0) close(fd);
  FilePtr file(stream);
  if (!file || std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size() || std::fflush(stream) != 0 ||
      std::fseek(stream, 0, SEEK_SET) != 0) {
    throw Failure(std::string("cannot hold the image in memory: ") + std::strerror(errno));
  }
  return file;
}

// The converter's options that the functions take as keyword arguments
// (**options), by the converter's names with "_" for "-". A flag is given
// when its argument is true; a valued option is left to the converter's
// default when its argument is None.
struct KeywordOption {
  const char* keyword;
  const char* option;
  bool flag;
};
constexpr KeywordOption kKeywordOptions[] = {
    {"layers", "--layers", false},
    {"background", "--background", false},
    {"backdrop", "--backdrop", true},
    {"turdsize", "--turdsize", false},
    {"alphamax", "--alphamax", false},
    {"opttolerance", "--opttolerance", false},
    {"turnpolicy", "--turnpolicy", false},
    {"no_curve_opt", "--no-curve-opt", true},
    {"box", "--box", false},
    {"balance", "--balance", false},
    {"trace", "--trace", false},
    {"max_stroke_width", "--max-stroke-width", false},
    {"stroke_tolerance", "--stroke-tolerance", false},
    {"max_pixels", "--max-pixels", false},
    {"max_memory", "--max-memory", false},
    {"all_pages", "--all-pages", true},
    {"crs", "--crs", false},
    {"flatten", "--flatten", false},
    {"nodata", "--nodata", false},
};

// The converter's command line for the arguments of one call. Values are
// joined to their option ("--format=x"), so no value is ever taken for an
// option.
struct CommandLine {
  std::vector<std::string> words = {"linovra"};
  void add(const std::string& option, const std::string& value) { words.push_back(option + "=" + value); }
};

// A number as the converter reads it: decimal point, no exponent.
std::string decimal_text(double value) {
  std::array<char, 512> buffer;
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return error == std::errc() ? std::string(buffer.data(), end) : std::string("nan");
}

std::string value_text(const char* keyword, py::handle value) {
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  if (py::isinstance<py::bool_>(value)) {
    throw py::type_error(std::string("the option ") + keyword + " takes a value, not True or False");
  }
  if (py::isinstance<py::int_>(value)) return py::str(value).cast<std::string>();
  if (py::isinstance<py::float_>(value)) return decimal_text(value.cast<double>());
  throw py::type_error(std::string("the option ") + keyword + " takes a str or a number, not " +
                       py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>());
}

void add_keyword_options(CommandLine* line, const py::kwargs& options, const char* function) {
  for (const auto& [key, value] : options) {
    const std::string keyword = py::str(key).cast<std::string>();
    const KeywordOption* known = nullptr;
    for (const KeywordOption& entry : kKeywordOptions) {
      if (keyword == entry.keyword) known = &entry;
    }
    if (!known) throw py::type_error(std::string(function) + "() got an unexpected keyword argument '" + keyword + "'");
    if (known->flag) {
      const int given = PyObject_IsTrue(value.ptr());
      if (given < 0) throw py::error_already_set();
      if (given) line->words.emplace_back(known->option);
      continue;
    }
    if (!value.is_none()) line->add(known->option, value_text(known->keyword, value));
  }
}

// Reads the call's arguments with linovra-convert's parser, so that names,
// ranges and messages are the converter's.
ConvertOptions parse_arguments(const std::string& format, py::handle colors, const std::string& scale,
                               const py::kwargs& options, const char* function) {
  CommandLine line;
  line.add("--format", format);
  line.add("--colors", value_text("colors", colors));
  line.add("--scale", scale);
  add_keyword_options(&line, options, function);
  line.words.emplace_back("image");
  std::vector<char*> argv;
  for (std::string& word : line.words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const CNumbers c_numbers;
  const std::lock_guard lock(parse_mutex);
  ConvertOptions parsed;
  std::string message;
  if (parse_options(static_cast<int>(line.words.size()), argv.data(), &parsed, &message) != ParseResult::kConvert) {
    throw Failure(message);
  }
  return parsed;
}

// Where the image comes from: a file, the bytes of a file, or pixels.
struct Source {
  enum class Kind { kPath, kBytes, kPixels } kind = Kind::kPath;
  std::string path;   // kPath
  std::string bytes;  // kBytes
  // kPixels: an array the caller keeps alive while the conversion runs.
  const uint8_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 0;
  size_t row_stride = 0;
};

// The converter's first check of an image file: it can be opened at all,
// and it is not a folder.
void check_source_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error_number = errno;
    throw Failure::file(std::strerror(error_number), path, error_number);
  }
  struct stat info {};
  const bool folder = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  close(fd);
  if (folder) throw Failure::file("is a folder", path, EISDIR);
}

// Loads the image, reduces it for the colour mode and writes the hand-off
// raster, as the converter does; `image` is left as it was prepared.
void prepare_source(const Source& source, const ConvertOptions& options, const std::string& raster_path,
                    Image& image) {
  std::string error;
  const MemoryGate gate(options.max_memory, options.color_mode, options.layers, options.knobs.trace);
  switch (source.kind) {
    case Source::Kind::kPath: {
      check_source_file(source.path);
      if (!load_prepared(source.path, options.color_mode, image, &error, options.fitted_colors, options.knobs,
                         background_to_read(options))) {
        throw Failure(error, source.path);
      }
      break;
    }
    case Source::Kind::kBytes: {
      const FilePtr held = memory_file(source.bytes);
      if (!load_prepared(held.get(), options.color_mode, image, &error, options.fitted_colors, options.knobs,
                         background_to_read(options))) {
        throw Failure(error);
      }
      break;
    }
    case Source::Kind::kPixels:
      set_background_to_read(image, background_to_read(options));
      if (!ImportPixels(image, source.pixels, source.width, source.height, source.channels, source.row_stride)) {
        throw Failure(image.GetLastError());
      }
      // The dialog's way: the whole image is there, reduced in place.
      if (!prepare_raster(image, options.color_mode, raster_path, &error, options.fitted_colors, options.knobs)) {
        throw Failure(error);
      }
      return;
  }
  if (!save_prepared_raster(image, options.color_mode, raster_path, &error)) throw Failure(error);
}

// The image file of a source, where a georeferenced image's world file
// may lie beside it; none for bytes and pixels.
std::string source_file(const Source& source) { return source.kind == Source::Kind::kPath ? source.path : std::string(); }

// Traces the prepared raster with the writer into `out`, which holds the
// whole drawing when this returns. `output_name` names it in messages.
// Returns what the tracing run counted, as the converter reports it.
TracingOutcome trace_to_stream(const ConvertOptions& options, const Source& source, const std::string& raster_path,
                               FILE* out, const std::string& output_name) {
  VectorFileJob job = vector_file_job(options);
  job.source_path = source_file(source);
  job.raster_path = raster_path;
  job.output_path = output_name;
  std::string error;
  TracingOutcome outcome;
  const std::lock_guard lock(tracing_mutex);
  if (!write_vector_stream(job, out, &error, &outcome)) throw Failure(error);
  return outcome;
}

// Traces the prepared raster into `output_path`: complete under its name,
// or not at all.
TracingOutcome trace_to_file(const ConvertOptions& options, const Source& source, const std::string& raster_path,
                             const std::string& output_path) {
  OutputFile output;
  std::string error;
  if (!output.open(output_path, &error)) {
    const int error_number = errno;
    throw Failure::file(error, output_path, error_number);
  }
  const TracingOutcome outcome = trace_to_stream(options, source, raster_path, output.stream(), output_path);
  if (!output.commit(&error)) {
    const int error_number = errno;
    throw Failure::file(error, output_path, error_number);
  }
  return outcome;
}

// What convert_file wrote: its file (the first page's, with a file per
// page) and the counts linovra-convert --report gives.
struct Written {
  std::string output;
  int pages = 0;
  long paths = 0;
  int layers = 0;

  void add(const TracingOutcome& outcome) {
    pages += outcome.pages;
    paths += outcome.paths;
    layers += outcome.layers;
  }
};

// The image file of a path or bytes source, for reading its pages.
FilePtr open_source(const Source& source) {
  if (source.kind == Source::Kind::kBytes) return memory_file(source.bytes);
  check_source_file(source.path);
  FilePtr file(std::fopen(source.path.c_str(), "rbe"));
  if (!file) {
    const int error_number = errno;
    throw Failure::file(std::strerror(error_number), source.path, error_number);
  }
  return file;
}


// Every page of the source (each directory of a TIFF, each frame of a GIF),
// prepared and handed to `take` with its page number from 1. Nothing is
// thrown through the decoders: what `take` throws is thrown again here,
// after the decoding stopped.
void prepare_pages(const Source& source, const ConvertOptions& options,
                   const std::function<void(Image& page, int number)>& take) {
  const FilePtr input = open_source(source);
  const MemoryGate gate(options.max_memory, options.color_mode, options.layers, options.knobs.trace);
  int pages = 0;
  std::exception_ptr raised;
  std::string error;
  Image image;
  const bool loaded = load_prepared_pages(
      input.get(), options.color_mode, image,
      [&](Image& page) {
        try {
          take(page, ++pages);
          return true;
        } catch (...) {
          raised = std::current_exception();
          return false;
        }
      },
      &error, options.fitted_colors, options.knobs, background_to_read(options));
  if (raised) std::rethrow_exception(raised);
  if (!loaded) throw Failure(error, source.kind == Source::Kind::kPath ? source.path : std::string());
}

// The hand-off raster of the source: its only (first) page, or with
// all_pages every page, one raster after another, for a writer that holds
// several pages in one drawing.
void prepare_raster_file(const Source& source, const ConvertOptions& options, const std::string& raster_path) {
  if (!options.all_pages || source.kind == Source::Kind::kPixels) {
    Image image;
    prepare_source(source, options, raster_path, image);
    return;
  }
  const PrivateFile page_raster("Ombrelt", ".bmp");
  FilePtr stream(std::fopen(raster_path.c_str(), "wbe"));
  if (!stream) throw Failure(std::string("cannot write ") + raster_path + ": " + std::strerror(errno));
  prepare_pages(source, options, [&](Image& page, int) {
    std::string error;
    if (!save_prepared_raster(page, options.color_mode, page_raster.path(), &error)) throw Failure(error);
    if (!append_file(page_raster.path(), stream.get(), &error)) throw Failure(error);
  });
  if (std::fclose(stream.release()) != 0) {
    throw Failure(std::string("cannot write ") + raster_path + ": " + std::strerror(errno));
  }
}

// Page `page`'s file when each page has a file of its own: the converter's
// rule, "-" and the page number before the extension ("out/scan.svg" ->
// "out/scan-2.svg").
std::string page_path(const std::string& output_path, int page) {
  const size_t slash = output_path.rfind('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = output_path.rfind('.');
  if (dot == std::string::npos || dot <= name) dot = output_path.size();
  return output_path.substr(0, dot) + "-" + std::to_string(page) + output_path.substr(dot);
}

std::string convert_to_bytes(const Source& source, const ConvertOptions& options) {
  const CNumbers c_numbers;
  const PixelCeiling ceiling(options.max_pixels);
  const PrivateFile raster("Ombrelt", ".bmp");
  prepare_raster_file(source, options, raster.path());
  char* data = nullptr;
  size_t size = 0;
  // Declared before the stream, so freed after the stream is closed.
  struct Buffer {
    char*& data;
    ~Buffer() { std::free(data); }
  } owned{data};
  FilePtr memory(open_memstream(&data, &size));
  if (!memory) throw Failure(std::string("out of memory: ") + std::strerror(errno));
  trace_to_stream(options, source, raster.path(), memory.get(), "-");
  if (std::fclose(memory.release()) != 0) throw Failure(std::string("out of memory: ") + std::strerror(errno));
  return std::string(data, size);
}

// Writes the drawing as the converter does: complete under its name, or
// not at all. With all_pages and a writer of one page per file, each page
// after the first is traced into a file of its own as it is decoded, and
// the first page's file, written last, says that the input is complete;
// an input of one page keeps the plain name.
Written convert_to_file(const Source& source, const ConvertOptions& options, const std::string& output_path) {
  const CNumbers c_numbers;
  const PixelCeiling ceiling(options.max_pixels);
  const PrivateFile raster("Ombrelt", ".bmp");
  Written written;
  if (options.all_pages && !options.writer->multi_page && source.kind != Source::Kind::kPixels) {
    const PrivateFile page_raster("Ombrelt", ".bmp");
    int pages = 0;
    prepare_pages(source, options, [&](Image& page, int number) {
      pages = number;
      const std::string& path = number == 1 ? raster.path() : page_raster.path();
      std::string error;
      if (!save_prepared_raster(page, options.color_mode, path, &error)) throw Failure(error);
      if (number > 1) written.add(trace_to_file(options, source, path, page_path(output_path, number)));
    });
    written.output = pages == 1 ? output_path : page_path(output_path, 1);
  } else {
    prepare_raster_file(source, options, raster.path());
    written.output = output_path;
  }
  written.add(trace_to_file(options, source, raster.path(), written.output));
  return written;
}

// The prepared raster, top row first: one grey byte per pixel in black and
// white, red, green and blue in the colour modes.
struct PreparedPixels {
  std::vector<uint8_t> bytes;
  std::vector<py::ssize_t> shape;
};

PreparedPixels prepare_pixels(const Source& source, const ConvertOptions& options) {
  const CNumbers c_numbers;
  const PixelCeiling ceiling(options.max_pixels);
  const PrivateFile raster("Ombrelt", ".bmp");
  Image image;
  prepare_source(source, options, raster.path(), image);
  const auto width = static_cast<int32_t>(image.GetWidth());
  const auto height = static_cast<int32_t>(image.GetHeight());
  // A raster with transparent pixels comes with its alpha: 0 there.
  const int transparent = image.GetTransparentIndex();
  const int channels = options.color_mode == 0 ? 1 : transparent >= 0 ? 4 : 3;
  PreparedPixels prepared;
  prepared.shape = {height, width};
  if (channels > 1) prepared.shape.push_back(channels);
  prepared.bytes.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * channels);
  for (int32_t y = height - 1; y >= 0; --y) {
    for (int32_t x = 0; x < width; ++x) {
      const RGBQuad color = image.GetPixelColor(x, y);
      prepared.bytes.push_back(color.red);
      if (channels == 1) continue;
      prepared.bytes.push_back(color.green);
      prepared.bytes.push_back(color.blue);
      if (channels == 4) prepared.bytes.push_back(image.GetPixelIndex(x, y) == transparent ? 0 : 255);
    }
  }
  return prepared;
}

// ---- Python side ----

bool is_numpy_array(py::handle object) {
  // An array cannot exist before NumPy is imported, and the module does
  // not import NumPy for callers that never use it.
  if (!py::module_::import("sys").attr("modules").contains("numpy")) return false;
  return py::isinstance<py::array>(object);
}

// Reads `source` into `into`; `keep` holds what must stay alive while the
// conversion reads it.
void read_source(py::handle object, Source* into, py::object* keep) {
  if (py::isinstance<py::str>(object) || py::hasattr(object, "__fspath__")) {
    into->kind = Source::Kind::kPath;
    into->path = py::module_::import("os").attr("fsdecode")(object).cast<std::string>();
    return;
  }
  if (is_numpy_array(object)) {
    const auto array = py::reinterpret_borrow<py::array>(object);
    if (!array.dtype().is(py::dtype::of<uint8_t>())) {
      throw py::type_error("an image array must hold uint8 samples, not " + py::str(array.dtype()).cast<std::string>());
    }
    const bool grey = array.ndim() == 2;
    const bool with_channels = array.ndim() == 3 && (array.shape(2) == 1 || array.shape(2) == 3 || array.shape(2) == 4);
    if (!grey && !with_channels) {
      throw Failure("an image array must be H x W (grey), H x W x 3 (RGB) or H x W x 4 (RGBA), not of shape " +
                    py::str(py::tuple(object.attr("shape"))).cast<std::string>());
    }
    if (array.shape(0) > UINT32_MAX || array.shape(1) > UINT32_MAX) throw Failure(Image::TooLargeText());
    const auto contiguous = py::array_t<uint8_t, py::array::c_style>::ensure(array);
    into->kind = Source::Kind::kPixels;
    into->pixels = contiguous.data();
    into->height = static_cast<uint32_t>(contiguous.shape(0));
    into->width = static_cast<uint32_t>(contiguous.shape(1));
    into->channels = grey ? 1 : static_cast<int>(contiguous.shape(2));
    into->row_stride = static_cast<size_t>(contiguous.strides(0));
    *keep = contiguous;
    return;
  }
  if (PyObject_CheckBuffer(object.ptr())) {
    Py_buffer view;
    if (PyObject_GetBuffer(object.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0) throw py::error_already_set();
    into->kind = Source::Kind::kBytes;
    into->bytes.assign(static_cast<const char*>(view.buf), static_cast<size_t>(view.len));
    PyBuffer_Release(&view);
    return;
  }
  throw py::type_error("source must be a path, a bytes-like object holding an image file, or a NumPy uint8 array, not " +
                       py::str(py::type::handle_of(object).attr("__name__")).cast<std::string>());
}

// The file name of an output written into a folder: the converter's.
std::string output_path_in(const std::string& folder, const Source& source, const ConvertOptions& options) {
  if (source.kind != Source::Kind::kPath) {
    throw Failure("an image given in memory has no name to name its output after; give the output file's path");
  }
  return normalize_output_folder(folder) + output_stem(source.path) + options.writer->extension;
}

bool is_folder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The output file that `output` names, as linovra-convert -o reads a
// folder: a path that ends in "/", or an existing folder, is the folder of
// the drawing, made with its parents when missing; any other path is the
// drawing's own name.
std::string output_file_path(const std::string& output, const Source& source, const ConvertOptions& options) {
  if (!output.ends_with('/') && !is_folder(output)) return output;
  const std::string path = output_path_in(output, source, options);
  std::string error;
  if (!make_folders(output, &error)) {
    const int error_number = errno;
    throw Failure::file(error, output, error_number);
  }
  return path;
}

// Whether the file is an image by its first bytes, as linovra-convert -r
// tells images from the other files of a folder.
bool is_image(py::object path) {
  const std::string name = py::module_::import("os").attr("fsdecode")(path).cast<std::string>();
  int error_number = 0;
  bool image = false;
  {
    const py::gil_scoped_release unlocked;
    check_source_file(name);
    image = is_image_file(name, &error_number);
  }
  if (error_number != 0) throw Failure::file(std::strerror(error_number), name, error_number);
  return image;
}

py::bytes convert(py::object source, const std::string& format, py::object colors, const std::string& scale,
                  const py::kwargs& keywords) {
  const ConvertOptions options = parse_arguments(format, colors, scale, keywords, "convert");
  if (options.all_pages && !options.writer->multi_page) {
    throw Failure(std::string("convert() with all_pages needs a writer that holds several pages (pdf, pdfpage, ps, "
                              "pgm), not ") +
                  options.writer->name + "; convert_file() writes a file per page");
  }
  Source from;
  py::object keep;
  read_source(source, &from, &keep);
  std::string drawing;
  {
    const py::gil_scoped_release unlocked;
    drawing = convert_to_bytes(from, options);
  }
  return py::bytes(drawing);
}

py::object convert_file_binding(py::object input, py::object output, const std::string& format,
                                py::object colors, const std::string& scale, const py::kwargs& keywords) {
  const ConvertOptions options = parse_arguments(format, colors, scale, keywords, "convert_file");
  Source from;
  py::object keep;
  read_source(input, &from, &keep);
  const std::string output_path =
      output_file_path(py::module_::import("os").attr("fsdecode")(output).cast<std::string>(), from, options);
  Written written;
  {
    const py::gil_scoped_release unlocked;
    written = convert_to_file(from, options, output_path);
  }
  return py::module_::import("linovra").attr("Result")(written.output, written.pages, written.paths, written.layers);
}

py::array prepare(py::object source, py::object colors, const py::kwargs& keywords) {
  const ConvertOptions options = parse_arguments("svg", colors, "1:1", keywords, "prepare");
  // One raster, as the converter saves one prepared raster (--save-prepared
  // does not go with --all-pages).
  if (options.all_pages) throw Failure("prepare() gives the raster of one page; it does not take all_pages");
  Source from;
  py::object keep;
  read_source(source, &from, &keep);
  auto prepared = std::make_unique<PreparedPixels>();
  {
    const py::gil_scoped_release unlocked;
    *prepared = prepare_pixels(from, options);
  }
  // The array takes the pixels over without a copy.
  PreparedPixels* owned = prepared.release();
  const py::capsule free_when_done(owned, [](void* pixels) { delete static_cast<PreparedPixels*>(pixels); });
  return py::array_t<uint8_t>(owned->shape, owned->bytes.data(), free_when_done);
}

py::dict formats() {
  py::dict writers;
  for (const WriterEntry* entry = writer_registry; entry->name; ++entry) writers[entry->name] = entry->extension;
  return writers;
}

constexpr const char* kModuleDoc = R"(Raster images to vector drawings, as linovra-convert makes them.

An image (BMP, JPEG, PNG, GIF or TIFF, recognised by content) is binarized
with an adaptive threshold, or reduced to a palette whose colours become
layers, traced into outlines of straight segments and Bezier curves, and
written by one of the writers that formats() lists. For the same image and
options the bytes are exactly those of linovra-convert (a GeoPackage also
records when it was written).

    import linovra
    svg = linovra.convert("scan.png")                       # bytes
    linovra.convert_file("map.tif", "out/", format="pdf", colors="16")
    linovra.convert(numpy_rgb_array, format="dxf")
    linovra.is_image("notes.txt")                           # False: not an image

Sources: a path (str or os.PathLike), a bytes-like object holding an image
file, or a NumPy uint8 array (H x W grey, H x W x 3 RGB, H x W x 4 RGBA;
its transparency is treated as a file's, see background).

Errors raise linovra.Error (a ValueError) with the reason linovra-convert
prints, or linovra.FileError (also an OSError) when a file cannot be read
or written. A corrupt or hostile image gives an error, never a crash.

Threads: the GIL is released while an image converts. Loading and preparing
images runs in parallel; tracing and writing, which use process-wide state,
run one call at a time, and so does a call that sets max_pixels.

Speed: linovra-convert starts itself with the C library's allocator set for
large images (GLIBC_TUNABLES=glibc.malloc.hugetlb=1:glibc.malloc.top_pad=
67108864). The allocator reads that only when a process starts, so the
module cannot set it; a process that converts many large pages, such as a
Dask worker, runs markedly faster when started with it in its environment.
)";

constexpr const char* kOptionsDoc = R"(
Options (those of linovra-convert, by the same names, "_" for "-"; None
leaves an option at the converter's default):
  format   writer name or unique prefix: eps, postscript, ps, pdf, pdfpage,
           svg, dxf, geojson, pgm, gimppath, xfig, gpkg, fgb (see
           formats()).                                              ["svg"]
  colors   "bw" (black and white), "256", "16" (one layer per palette
           colour), "auto" or "auto:N" (a palette of N colours, 2 to 256,
           fitted to the image; 24 when not given), or "classes" (a
           paletted or single-band image's own values as planar regions,
           one value a class); 256 and 16 may be given as ints.     ["bw"]
  scale    output scale "A:B" with 0 < A <= B: the drawing is B/A times
           the image, cut to a whole number ("1:5", "1:2.5").      ["1:1"]
  layers   "separate", "stacked" or "planar": colour layers side by
           side, painted over each other without gaps, or regions that
           share their boundaries, each pixel in one region.
           [None: separate for 256 and 16, stacked for auto (planar
           for an icon whose transparency has a long edge); "stacked"
           named keeps the drawing stacked layers had before faint
           regions merged]
  background  "white" or "#rrggbb": the colour transparent pixels are
           painted over. [None: auto and stacked layers leave them out
           of every layer, the drawing transparent there; the other
           modes paint them over white]
  backdrop  True: with planar regions, a rectangle in the mean colour of
           their boundaries is painted under them, so that smoothing
           viewers blend the seams with a colour of the picture (painting
           formats only; never over transparent pixels).  [False: each
           area drawn once]

Tracing and threshold (None: the converter's default, in brackets):
  turdsize      drop outlines of at most N pixels, 0 or more (planar:
                merge regions of at most N pixels into their largest
                neighbour)                                            [2]
  alphamax      corner threshold, 0 (all corners) to 1.3334         [1.0]
  opttolerance  curve optimisation tolerance, 0 to 10               [0.2]
  turnpolicy    how ambiguous turns resolve: "black", "white", "left",
                "right", "minority", "majority", "random"    ["minority"]
  no_curve_opt  True keeps every curve segment (no joining)       [False]
  box           box edge of the black and white threshold in pixels,
                8 to 65536 (black and white only)                    [64]
  balance       weight of the whole image's threshold against each
                box's, 0 to 1 (black and white only)                [0.5]
  trace         "outline": black areas as filled shapes; "centerline":
                each drawn line as one stroke of its width, in every
                colour mode                                   ["outline"]
  max_stroke_width  with trace="centerline": ink wider than this many
                pixels stays a filled shape, 1 to 500                [12]
  stroke_tolerance  with trace="centerline": how far a stroke may stray
                from the middle of its line, 0.05 to 100 pixels    [0.75]

Input:
  max_pixels    refuse images of more than N pixels, 1 to 2^40, with
                the converter's "image too large" reason       [2^28]
  max_memory    refuse images whose conversion would need more memory:
                bytes, or a str such as "512M" or "2G" (K, M, G, T:
                powers of 1024), at least 1M; the reason says what the
                image needs           [half the memory, at most "16G"]
  all_pages     True: every page of a TIFF, every frame of a GIF, not
                only the first. pdf, pdfpage, ps and pgm hold them all
                in one drawing; the other writers have a file per page,
                which only convert_file() writes.              [False]

Maps: an image given by its path, with GeoTIFF tags or a world file (and a
.prj) beside it, is drawn in map coordinates by dxf, geojson, gpkg and fgb
(GIS writers and maps need the GIS plugin, package linovra-gis):
  crs           "source" (the image's own coordinate system) or "wgs84"
                (longitude and latitude)
                [None: wgs84 for geojson, as RFC 7946 asks; source else]
  flatten       gpkg, fgb and geojson on a map replace each curve by
                points within this many pixels of it, 0.01 to 10   [0.2]
  nodata        with colors="classes": the value of pixels that hold no
                data, which are in no region  [None: the GeoTIFF's own]
A value out of range raises linovra.Error naming the converter's option
and the values it allows.
)";

constexpr const char* kErrorsDoc = R"(
Raises linovra.Error (a ValueError) for an unknown option value or an image
that cannot be converted, with the reason linovra-convert gives;
linovra.FileError (an OSError and a linovra.Error) when a file cannot be read
or written; TypeError for a source of another type.
)";

const std::string kConvertDoc = std::string(R"(Converts one image and returns the drawing's bytes: exactly what
linovra-convert writes for the same image and options.

source   a path (str or os.PathLike), a bytes-like object holding an image
         file (BMP, JPEG, PNG, GIF, TIFF), or a NumPy uint8 array of
         H x W (grey), H x W x 3 (RGB) or H x W x 4 (RGBA) pixels, top row
         first; an array converts as the same pixels saved as PNG do.
)") + kOptionsDoc + kErrorsDoc + R"(
Example:
    with open("scan.svg", "wb") as f:
        f.write(linovra.convert("scan.png", colors="16"))
)";

const std::string kConvertFileDoc = std::string(R"(Converts one image into a file, as linovra-convert does: the drawing is
written to a temporary file beside its final name and renamed into place
only when it is complete, so a failure leaves neither a truncated file nor a
destroyed older one.

Returns a linovra.Result: a str, the path written, that also carries the
counts linovra-convert --report gives (.pages, .paths, .layers; .output is
the path as a plain str).

With all_pages and a writer of one page per file (svg, dxf, eps, ...),
each page has a file of its own, named as the converter names them: "-"
and the page number before the extension ("out/scan-1.svg",
"out/scan-2.svg", ...). The first page's file is written last and is the
one returned; the counts are those of every page. An image of one page
keeps the plain name.

input    a source as for convert().
output   a folder or the output file's path, as linovra-convert -o reads
         them: a path that ends in "/", or an existing folder, is the
         folder (made with its parents when missing), and the file is
         named as the converter names it, the input's stem and the
         writer's extension ("scans/page1.png" -> "out/page1.svg"); any
         other path is the file's own name. An input given in memory
         needs a file path.
)") + kOptionsDoc + kErrorsDoc;

const std::string kPrepareDoc = std::string(R"(The raster that convert() would trace for the same source and colour mode,
top row first, as a new uint8 array: H x W with 0 (black, traced) and 255
(white) in black and white; H x W x 3 RGB palette colours in the colour
modes, each colour one layer, or H x W x 4 RGBA when transparent pixels
are kept (alpha 0 there, in no layer; 255 elsewhere). The options are
convert()'s; box and balance change the black and white raster, layers
and background what is kept transparent, max_pixels and max_memory
refuse a larger image, the others change only the tracing; the raster is
the first page's (all_pages is refused).
)") + kErrorsDoc;

// The module's functions in Python over the bindings, with their real
// signatures, so that help() and editors show every keyword; the keyword
// options are those of kKeywordOptions.
std::string python_functions() {
  std::string parameters = "*";
  std::string arguments;
  for (const KeywordOption& entry : kKeywordOptions) {
    parameters += std::string(", ") + entry.keyword + (entry.flag ? "=False" : "=None");
    arguments += std::string(", ") + entry.keyword + "=" + entry.keyword;
  }
  return "def convert(source, format=\"svg\", colors=\"bw\", scale=\"1:1\", " + parameters + ") -> bytes:\n"
         "    return _convert(source, format, colors, scale" + arguments + ")\n\n"
         "def convert_file(input, output, format=\"svg\", colors=\"bw\", scale=\"1:1\", " + parameters +
         ") -> Result:\n"
         "    return _convert_file(input, output, format, colors, scale" + arguments + ")\n\n"
         "def prepare(source, colors=\"bw\", " + parameters + "):\n"
         "    return _prepare(source, colors" + arguments + ")\n\n"
         "def formats() -> dict[str, str]:\n"
         "    return _formats()\n\n"
         "def is_image(path) -> bool:\n"
         "    return _is_image(path)\n";
}

}  // namespace

PYBIND11_MODULE(linovra, module) {
  // The bindings are private; the Python functions over them show their
  // own signatures.
  py::options options;
  options.disable_function_signatures();
  module.doc() = kModuleDoc;
  module.attr("__version__") = LINOVRA_VERSION;

  py::exec(R"py(
class Error(ValueError):
    """A conversion failed. str(error) is the reason linovra-convert prints
    after the file's name; `filename` names the input file when there is one
    (None for an image given in memory)."""
    filename = None


class Result(str):
    """What convert_file() wrote: a str, the path of the file (the first
    page's when each page has a file of its own), so it goes wherever the
    path goes, with the counts linovra-convert --report gives:

    output  the path, as a plain str
    pages   pages written
    paths   outlines traced on those pages
    layers  layers with outlines on those pages (black counts as one
            layer in black and white)"""

    def __new__(cls, output, pages, paths, layers):
        result = super().__new__(cls, output)
        result.pages = pages
        result.paths = paths
        result.layers = layers
        return result

    @property
    def output(self):
        return str.__str__(self)

    def __str__(self):
        return self.output

    def __fspath__(self):
        return self.output

    def __repr__(self):
        return (f"linovra.Result({self.output!r}, pages={self.pages}, paths={self.paths}, "
                f"layers={self.layers})")

    def __reduce__(self):
        return (Result, (self.output, self.pages, self.paths, self.layers))


class FileError(OSError, Error):
    """A file could not be read or written: an OSError with errno, strerror
    and filename, and a linovra.Error. str(error) is the reason, as
    linovra-convert prints it."""
    def __str__(self):
        return self.strerror if self.strerror is not None else OSError.__str__(self)
)py",
           module.attr("__dict__"));
  module.attr("Error").attr("__module__") = "linovra";
  module.attr("FileError").attr("__module__") = "linovra";
  module.attr("Result").attr("__module__") = "linovra";

  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const Failure& failure) {
      const py::module_ linovra = py::module_::import("linovra");
      const py::object filename = failure.filename().empty() ? py::none() : py::object(py::str(failure.filename()));
      py::object error;
      if (failure.is_file_error()) {
        const py::object error_number = failure.error_number() ? py::object(py::int_(failure.error_number())) : py::none();
        error = linovra.attr("FileError")(error_number, failure.what(), filename);
      } else {
        error = linovra.attr("Error")(failure.what());
        error.attr("filename") = filename;
      }
      PyErr_SetObject(py::type::handle_of(error).ptr(), error.ptr());
    }
  });

  module.def("_convert", &convert, py::arg("source"), py::arg("format") = "svg", py::arg("colors") = "bw",
             py::arg("scale") = "1:1");
  module.def("_convert_file", &convert_file_binding, py::arg("input"), py::arg("output"), py::arg("format") = "svg",
             py::arg("colors") = "bw", py::arg("scale") = "1:1");
  module.def("_prepare", &prepare, py::arg("source"), py::arg("colors") = "bw");
  module.def("_formats", &formats);
  module.def("_is_image", &is_image, py::arg("path"));

  const py::module_ builtins = py::module_::import("builtins");
  builtins.attr("exec")(builtins.attr("compile")(python_functions(), "<linovra>", "exec"), module.attr("__dict__"));
  module.attr("convert").attr("__doc__") = kConvertDoc;
  module.attr("convert_file").attr("__doc__") = kConvertFileDoc;
  module.attr("prepare").attr("__doc__") = kPrepareDoc;
  module.attr("formats").attr("__doc__") = R"(The writers by name, in the converter's order, each with the extension of
the files it writes ({"eps": ".eps", "postscript": ".ps", ...}). A format
argument takes a name or a unique prefix of one.
)";
  module.attr("is_image").attr("__doc__") = R"(True when the file's first bytes are the signature of an image format that
the module reads (BMP, JPEG, PNG, GIF, TIFF), whatever its name: how
linovra-convert -r tells the images of a folder from its other files.
Raises linovra.FileError when the file cannot be read or is a folder.
)";
}
