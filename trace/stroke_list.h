// Open strokes along drawn lines: what centre-line tracing hands the writers
// beside the filled outlines of a path list. Coordinates are in pixels with
// y upward, as the outlines' are; a writer draws each stroke as an unfilled
// path with a round pen of the stroke's width, round caps and joins.
#pragma once

#include <span>
#include <vector>

#include <potracelib.h>

enum class StrokeSegmentKind { kLine, kCurve };

// A straight line to `end`, or a cubic Bézier with controls `c1` and `c2`
// ending at `end`; the segment starts where the one before it ended.
struct StrokeSegment {
  StrokeSegmentKind kind = StrokeSegmentKind::kLine;
  potrace_dpoint_t c1 = {0, 0};
  potrace_dpoint_t c2 = {0, 0};
  potrace_dpoint_t end = {0, 0};
};

struct Stroke {
  potrace_dpoint_t start = {0, 0};
  std::vector<StrokeSegment> segments;
  bool closed = false;  // a loop: the last segment ends at `start`
  double width = 1.0;   // of the pen, in pixels
};

// The strokes a path list carries; empty for every outline drawing.
using StrokeSpan = std::span<const Stroke>;
