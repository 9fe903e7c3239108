/*
 * Supplies the shared test helpers. TestBitmap keeps a 1-bit raster as one flat zeroed vector of
 * potrace words, bottom row first, and its set, fill_rect and fill_disc calls draw the line art.
 * trace hands potrace a view that points into those words, so the bitmap must outlive the call.
 * TempDir, the file helpers and run_command handle folders, bytes and shell commands, and
 * black_pixel_iou goes through run_command to a Python script and parses the number it prints.
 */
#include "support/test_support.h"

#include <sys/wait.h>

#include <array>
#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

namespace test_support {

namespace {
// Bits per potrace_word; pixel x lives in word x / kWordBits at a bit position counted down from
// the top bit.
constexpr int kWordBits = static_cast<int>(8 * sizeof(potrace_word));
}

// words_per_row_ rounds the width up to whole words: with 64-bit words, width 64 gives 1 and width
// 65 gives (64 / 64) + 1 = 2, while width 0 gives 0. The vector holds one word beyond the rows,
// all zero (white).
TestBitmap::TestBitmap(int width, int height)
    : width_(width),
      height_(height),
      words_per_row_(width > 0 ? (width - 1) / kWordBits + 1 : 0),
      words_(static_cast<size_t>(words_per_row_) * height + 1, 0) {}

TestBitmap TestBitmap::from_rows(const std::vector<std::string>& rows_top_first) {
  const int height = static_cast<int>(rows_top_first.size());
  // The width comes from the first row. Shorter rows leave their remaining pixels white, longer
  // rows are cut at that width, and an empty list gives a 0x0 bitmap.
  const int width = height ? static_cast<int>(rows_top_first[0].size()) : 0;
  TestBitmap bitmap(width, height);
  for (int r = 0; r < height; ++r) {
    const std::string& row = rows_top_first[r];
    for (int x = 0; x < width && x < static_cast<int>(row.size()); ++x) {
      // The first string is the top row, so with 3 rows it lands at y = 2 and the last string at y
      // = 0.
      if (row[x] == '#' || row[x] == 'X') bitmap.set(x, height - 1 - r);
    }
  }
  return bitmap;
}

void TestBitmap::set(int x, int y, bool black) {
  // Coordinates outside the bitmap are dropped silently, which lets the rect and disc fills run
  // past the edges.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  potrace_word& word = words_[static_cast<size_t>(y) * words_per_row_ + x / kWordBits];
  // With 64-bit words, x = 65 falls in word 1 at bit 63 - 1 = 62.
  const potrace_word bit = potrace_word{1} << (kWordBits - 1 - x % kWordBits);
  word = black ? (word | bit) : (word & ~bit);
}

bool TestBitmap::get(int x, int y) const {
  // Reads outside the bitmap return false (white) instead of touching memory.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  const potrace_word word = words_[static_cast<size_t>(y) * words_per_row_ + x / kWordBits];
  return (word >> (kWordBits - 1 - x % kWordBits)) & 1;
}

// A half-open range; nothing is drawn when x1 <= x0 or y1 <= y0.
void TestBitmap::fill_rect(int x0, int y0, int x1, int y1, bool black) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) set(x, y, black);
}

void TestBitmap::fill_disc(double cx, double cy, double r, bool black) {
  // Scans the bounding square widened by one pixel on each side and sets each pixel whose centre
  // (x + 0.5, y + 0.5) lies within r. With centre (0,0) and r = 1, pixel (0,0) has its centre
  // about 0.71 away and is set, while pixel (1,0) is about 1.58 away and is not.
  for (int y = static_cast<int>(cy - r) - 1; y <= cy + r + 1; ++y)
    for (int x = static_cast<int>(cx - r) - 1; x <= cx + r + 1; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      if (dx * dx + dy * dy <= r * r) set(x, y, black);
    }
}

// The view shares this object's words without copying. dy is positive, so row y starts y * dy
// words after map.
potrace_bitmap_t TestBitmap::view() const {
  potrace_bitmap_t b;
  b.w = width_;
  b.h = height_;
  b.dy = words_per_row_;
  b.map = const_cast<potrace_word*>(words_.data());
  return b;
}

void TestBitmap::write_pbm(const std::filesystem::path& path) const {
  std::ofstream out(path, std::ios::binary);
  out << "P4\n" << width_ << " " << height_ << "\n";
  // Rows are packed most significant bit first into (width + 7) / 8 bytes, so width 10 takes 2
  // bytes and leaves the last 6 bits 0. The loop runs from the top row down because P4 stores the
  // top row first.
  const int row_bytes = (width_ + 7) / 8;
  std::vector<char> row(row_bytes);
  for (int r = height_ - 1; r >= 0; --r) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < width_; ++x)
      if (get(x, r)) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    out.write(row.data(), row_bytes);
  }
}

TestBitmap make_line_art(int width, int height) {
  TestBitmap b(width, height);
  // Scales a 100-unit drawing to the shorter side, so a 200x300 bitmap gets u = 2.
  const double u = std::min(width, height) / 100.0;  // drawing unit
  // A ring with a filled disc inside its hole.
  b.fill_disc(25 * u, 70 * u, 18 * u);
  // The order matters: the smaller white disc cuts a hole of radius 11u into the first disc,
  // leaving a ring 7u wide, and the third call fills a disc of radius 5u inside that hole again.
  b.fill_disc(25 * u, 70 * u, 11 * u, false);
  b.fill_disc(25 * u, 70 * u, 5 * u);
  // A frame: a square with a square hole.
  b.fill_rect(static_cast<int>(55 * u), static_cast<int>(52 * u), static_cast<int>(92 * u), static_cast<int>(89 * u));
  // The outer 37u square is drawn first and its 21u interior cleared afterwards, leaving a frame
  // 8u wide.
  b.fill_rect(static_cast<int>(63 * u), static_cast<int>(60 * u), static_cast<int>(84 * u), static_cast<int>(81 * u), false);
  // Thick diagonal stroke.
  for (int i = 0; i < static_cast<int>(80 * u); ++i) {
    // 80u overlapping discs of radius 2.5u along the line from (8u, 8u) towards (92u, 38u); t
    // stays below 1.
    const double t = i / (80.0 * u);
    b.fill_disc((8 + 84 * t) * u, (8 + 30 * t) * u, 2.5 * u);
  }
  // Letter-like blocks: an "L", a "T" and an "O" along the bottom.
  const int s = std::max(1, static_cast<int>(2 * u));
  auto block = [&](double x, double y, double w, double h) {
    b.fill_rect(static_cast<int>(x * u), static_cast<int>(y * u), static_cast<int>((x + w) * u),
                static_cast<int>((y + h) * u));
  };
  // Two blocks make the "L" and the next two make the "T"; the "O" below is a disc minus a disc s
  // smaller.
  block(10, 40, 3, 12);
  block(10, 40, 9, 3);
  block(24, 49, 10, 3);
  block(27.5, 40, 3, 12);
  b.fill_disc(44 * u, 46 * u, 6 * u);
  b.fill_disc(44 * u, 46 * u, 6 * u - s, false);
  return b;
}

TracedLayer trace(const TestBitmap& bitmap, int layer_color) {
  PotraceParamPtr params(potrace_param_default());
  // ADD_FAILURE records a non-fatal failure and the function carries on, so the caller can get a
  // layer whose state is null or whose status is not OK.
  if (!params) ADD_FAILURE() << "potrace_param_default failed";
  potrace_bitmap_t view = bitmap.view();
  TracedLayer layer;
  // potrace_trace only runs when default parameters were obtained; view points into bitmap, which
  // outlives this call.
  layer.state.reset(params ? potrace_trace(params.get(), &view) : nullptr);
  if (!layer.state || layer.state->status != POTRACE_STATUS_OK) ADD_FAILURE() << "potrace_trace failed";
  layer.layer_color = layer_color;
  return layer;
}

// The output size equals the pixel size, all margins are zero and the placement box is the whole
// raster.
OutputDimensions raster_frame_dimensions(int width, int height) {
  OutputDimensions d;
  d.pixel_width = width;
  d.pixel_height = height;
  d.width = width;
  d.height = height;
  d.margin_left = d.margin_right = d.margin_top = d.margin_bottom = 0;
  d.placement.bb_size[0] = width;
  d.placement.bb_size[1] = height;
  return d;
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  // Parameterised test names contain '/', which would add folder levels, so it becomes '_'.
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
  for (char& c : name)
    if (c == '/') c = '_';
  // The process id and a process-wide atomic counter keep apart two folders made in one test and
  // folders from parallel processes, e.g. "Suite.Case.1234.0".
  path_ = std::filesystem::path(LINOVRA_BINARY_DIR) / "test-tmp" /
          (name + "." + std::to_string(getpid()) + "." + std::to_string(counter++));
  // Clears anything left at the same path before the folder is created.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor. Any value
  // of LINOVRA_KEEP_TEST_FILES keeps the folder.
  if (!getenv("LINOVRA_KEEP_TEST_FILES")) std::filesystem::remove_all(path_, ignored);
}

FilePtr open_file(const std::filesystem::path& path, const char* mode) {
  // Returns an empty FilePtr when fopen fails.
  return FilePtr(std::fopen(path.c_str(), mode));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened yields an empty string.
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

int run_command(const std::string& command, std::string* output) {
  // stderr is merged into stdout so that output gets both.
  const std::string full = command + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), n);
  const int status = pclose(pipe);
  if (output) *output = text;
  // Returns -1 both when popen fails and when the child did not exit normally, for example when a
  // signal killed it. The output is read to the end before pclose.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string python() { return LINOVRA_PYTHON; }

double black_pixel_iou(const std::filesystem::path& rendered, const std::filesystem::path& reference_pbm,
                       std::string* diagnostics) {
  const std::string script = std::string(LINOVRA_TESTS_DIR) + "/support/compare_raster.py";
  std::string out;
  const int rc = run_command(python() + " " + script + " '" + rendered.string() + "' '" + reference_pbm.string() + "'", &out);
  if (diagnostics) *diagnostics = out;
  // A nonzero exit gives -1. Otherwise atof parses the leading number of the output and gives 0
  // when there is none.
  if (rc != 0) return -1;
  return std::atof(out.c_str());
}

}  // namespace test_support
