// Curves built in code, in the tracing library's layout.
#pragma once

#include <array>
#include <vector>

#include <potracelib.h>

#include "writers/curve_construction.h"

// Owns the tags and a flat copy of the points, so the pointers curve() hands out stay valid only
// while the fixture lives and its vectors are not resized.
class CurveFixture {
 public:
  CurveFixture(std::vector<int> tags, const std::vector<std::array<potrace_dpoint_t, 3>>& points)
      : tags_(std::move(tags)) {
    for (const auto& segment : points) points_.insert(points_.end(), segment.begin(), segment.end());
  }
  // The curve that the construction data describes.
  static CurveFixture from(const CurveConstruction& data, std::vector<int> tags) {
    const auto points = control_points(data, tags.data());
    return CurveFixture(std::move(tags), points);
  }

  potrace_curve_t curve() {
    // Reads the flat array three points at a time as potrace's c[n][3] layout.
    return {static_cast<int>(tags_.size()), tags_.data(), reinterpret_cast<potrace_dpoint_t (*)[3]>(points_.data())};
  }
  // Segment 2, point 1 is points_[7].
  potrace_dpoint_t& point(int segment, int k) { return points_[3 * segment + k]; }

 private:
  std::vector<int> tags_;
  std::vector<potrace_dpoint_t> points_;
};
