// The segments of a curve given by its construction data.
#pragma once

#include <vector>

#include "writers/curve_construction.h"
#include "writers/hand_built_paths.h"

inline std::vector<hand_built::Segment> segments_of(const CurveConstruction& data, const std::vector<int>& tags) {
  const auto points = control_points(data, tags.data());
  std::vector<hand_built::Segment> segments;
  for (size_t i = 0; i < tags.size(); ++i) segments.push_back({tags[i], {points[i][0], points[i][1], points[i][2]}});
  return segments;
}
