// Small path lists assembled by hand, exactly as the tracing library links
// them, and a stream that collects what a writer writes, for tests that
// check output text to the byte.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <potracelib.h>

#include "support/test_support.h"
#include "trace/layer_table.h"
#include "trace/render_settings.h"

namespace hand_built {

struct Segment {
  int tag;
  potrace_dpoint_t c[3];  // c[0] is unused by a corner
};

inline Segment corner(potrace_dpoint_t vertex, potrace_dpoint_t end) { return {POTRACE_CORNER, {{0, 0}, vertex, end}}; }
inline Segment curve(potrace_dpoint_t control1, potrace_dpoint_t control2, potrace_dpoint_t end) {
  return {POTRACE_CURVETO, {control1, control2, end}};
}

// One path; link paths through get()->next, childlist and sibling. It stays
// where it was built, since other paths point at it.
class Path {
 public:
  explicit Path(const std::vector<Segment>& segments)
      : tags_(segments.size()), points_(std::make_unique<potrace_dpoint_t[][3]>(segments.size())) {
    for (size_t i = 0; i < segments.size(); ++i) {
      tags_[i] = segments[i].tag;
      for (int j = 0; j < 3; ++j) points_[i][j] = segments[i].c[j];
    }
    path_.sign = '+';
    path_.curve.n = static_cast<int>(segments.size());
    path_.curve.tag = tags_.data();
    path_.curve.c = points_.get();
  }
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;

  potrace_path_t* get() { return &path_; }

 private:
  std::vector<int> tags_;
  std::unique_ptr<potrace_dpoint_t[][3]> points_;
  potrace_path_t path_{};
};

// An axis-parallel rectangle of two corner segments, starting at (x0, y0);
// counter-clockwise, or clockwise (as holes are) when `hole` is set.
inline std::vector<Segment> rectangle(double x0, double y0, double x1, double y1, bool hole = false) {
  if (hole) return {corner({x0, y1}, {x1, y1}), corner({x1, y0}, {x0, y0})};
  return {corner({x1, y0}, {x1, y1}), corner({x0, y1}, {x0, y0})};
}

// Collects everything written to it.
class MemoryStream {
 public:
  MemoryStream() : file_(open_memstream(&data_, &size_)) {}
  ~MemoryStream() {
    if (file_) std::fclose(file_);
    std::free(data_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  FILE* get() const { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  FILE* file_;
};

// Every test starts from the conversion defaults and leaves the settings and
// the layer table as it found them.
class SettingsScope {
 public:
  SettingsScope() { reset_render_settings(); }
  ~SettingsScope() {
    reset_render_settings();
    layer_table.release();
  }
  SettingsScope(const SettingsScope&) = delete;
  SettingsScope& operator=(const SettingsScope&) = delete;
};

// Writes `text` as `file_name` in a fresh folder and runs a reader script of
// tests/writers on it (extra arguments after the file); returns the
// script's output, or "reader failed: " and its complaints.
inline std::string read_with_script(const char* script, const char* file_name, const std::string& text,
                                    const std::string& extra_arguments = "") {
  test_support::TempDir dir;
  test_support::write_file(dir / file_name, text);
  std::string output;
  const int status = test_support::run_command(test_support::python() + " " + LINOVRA_TESTS_DIR + "/writers/" +
                                                   script + " '" + (dir / file_name).string() + "'" + extra_arguments,
                                               &output);
  return status == 0 ? output : "reader failed: " + output;
}

}  // namespace hand_built
