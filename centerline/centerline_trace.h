// Centre-line tracing of one 1-bit raster: every drawn line becomes one
// open stroke along its middle (a loop one closed stroke), of the width
// measured from the ink, and the parts of the ink too wide to be lines stay
// filled outlines traced by the tracing library (but for the wide ink where
// several lines meet, which stays theirs).
//
// The method, step by step: an exact Euclidean distance transform of the
// ink (Felzenszwalb and Huttenlocher 2012); distance-ordered homotopic
// thinning to a skeleton one cell thin (Pudney 1998); the skeleton as a
// graph, cleaned of spurs; junctions resolved by direction continuity;
// each chain centred on the ink with sub-pixel sections across the line;
// corners found where the direction turns sharply; pieces fitted with
// segments and cubic Béziers (Schneider, Graphics Gems 1990). Ink counts as
// 8-connected, background as 4-connected, as the thinning's simple points
// define them. Up to the skeleton graph, each group of pieces of ink is
// worked on a grid of its own box (centerline/ink_groups.h), so that a
// colour strewn over the page costs about its ink.
#pragma once

#include <new>

#include <potracelib.h>

#include "trace/path_list.h"

struct CenterlineSettings {
  // Ink wider than this (pixels, at most 500) is a filled region, not a
  // line.
  double max_stroke_width = 12.0;
  // How far a fitted stroke may stray from the line's centre, in pixels.
  double stroke_tolerance = 0.75;
  // Ink and holes of at most this many pixels are noise: dropped and
  // filled, as the outline tracing drops them.
  int turd_size = 2;
};

// Wall-clock milliseconds of each step, for the benchmark.
struct CenterlineTimings {
  double cleaning = 0;   // the ink read and cleared of specks and pinholes
  double distances = 0;  // distance transform and wide regions
  double thinning = 0;
  double graph = 0;      // skeleton graph and its clean-up
  double strokes = 0;    // pairing, centring and fitting
  double regions = 0;    // the wide regions traced as outlines
};

// Traces `bitmap` into `layer` (its strokes, and the trace result of the
// wide regions with `region_params`); false when the tracing library
// fails on the regions. Throws std::bad_alloc when memory is short.
bool trace_centerline(const potrace_bitmap_t& bitmap, const CenterlineSettings& settings,
                      const potrace_param_t& region_params, TracedLayer* layer,
                      CenterlineTimings* timings = nullptr);
