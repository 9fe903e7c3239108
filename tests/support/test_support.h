// Helpers shared by the test suites: small bitmaps drawn in code, tracing
// them with the library defaults, temporary folders, files and commands.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <potracelib.h>

#include "trace/output_dimensions.h"
#include "trace/path_list.h"

namespace test_support {

// A 1-bit raster, row 0 at the bottom, set = black, in the tracing library's
// word layout (leftmost pixel in the most significant bit).
class TestBitmap {
 public:
  TestBitmap(int width, int height);
  // Rows given top row first, '#' or 'X' black, anything else white.
  static TestBitmap from_rows(const std::vector<std::string>& rows_top_first);

  int width() const { return width_; }
  int height() const { return height_; }
  void set(int x, int y, bool black = true);
  bool get(int x, int y) const;
  void fill_rect(int x0, int y0, int x1, int y1, bool black = true);  // [x0,x1) x [y0,y1)
  void fill_disc(double cx, double cy, double r, bool black = true);
  // A view for the tracing library; valid while this object lives.
  potrace_bitmap_t view() const;
  // Writes a binary PBM (P4), top row first.
  void write_pbm(const std::filesystem::path& path) const;

 private:
  int width_;
  int height_;
  int words_per_row_;
  std::vector<potrace_word> words_;
};

// A scan-like drawing with the shapes that catch geometry faults: filled
// discs, rings (holes), a shape inside a hole, thick strokes and small
// letter-like blocks. Deterministic for a given size.
TestBitmap make_line_art(int width, int height);

// Traces with the library defaults; aborts the test on failure.
TracedLayer trace(const TestBitmap& bitmap, int layer_color = 0x000000);

// The output dimensions a conversion computes with its defaults for a
// writer without a fixed page: the raster frame, identity placement, no
// margins.
OutputDimensions raster_frame_dimensions(int width, int height);

// A fresh folder under the build tree's temp area, removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;
FilePtr open_file(const std::filesystem::path& path, const char* mode);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Runs a shell command; returns its exit status and puts stdout+stderr in
// `output`.
int run_command(const std::string& command, std::string* output = nullptr);

// Debian's python3, which has numpy, Pillow and the format readers.
std::string python();
// tests/support/compare_raster.py: the intersection over union of the black
// pixels of a rendered image (PNG/PGM/PPM, dark = black) and a reference PBM.
// Returns -1 when the script fails (its output is in `diagnostics`).
double black_pixel_iou(const std::filesystem::path& rendered, const std::filesystem::path& reference_pbm,
                       std::string* diagnostics = nullptr);

}  // namespace test_support
