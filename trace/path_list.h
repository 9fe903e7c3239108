// Traced outlines as the tracing library returns them, with the one layer
// colour that every path of the list carries.
#pragma once

#include <memory>
#include <vector>

#include <potracelib.h>

#include "trace/stroke_list.h"

struct PotraceStateDeleter {
  void operator()(potrace_state_t* state) const { potrace_state_free(state); }
};
using PotraceStatePtr = std::unique_ptr<potrace_state_t, PotraceStateDeleter>;

struct PotraceParamDeleter {
  void operator()(potrace_param_t* params) const { potrace_param_free(params); }
};
using PotraceParamPtr = std::unique_ptr<potrace_param_t, PotraceParamDeleter>;

// What a writer's page operation reads: the first top-level path (the rest
// follow through `next`, and as a tree through `childlist` and `sibling`),
// the list's colour, 0xRRGGBB, and the open strokes drawn in that colour
// after the filled paths (none unless lines were traced as strokes). It
// owns neither. In a planar map (`shared_boundaries`) each boundary between
// two regions is one curve that both regions walk, in opposite directions:
// a writer that approximates curves must give both walks the same points.
// A planar map's lists also say which palette index their pixels held.
struct PathList {
  const potrace_path_t* first = nullptr;
  int layer_color = 0x000000;
  StrokeSpan strokes{};
  bool shared_boundaries = false;
  int palette_index = -1;  // -1 outside a planar map
};

// Owns one trace result; the library's path record has no colour field, so
// the colour is kept once, beside the state. Centre-line tracing adds the
// strokes it found (and leaves `state` empty when nothing was too wide to
// be a line).
struct TracedLayer {
  PotraceStatePtr state;
  int layer_color = 0x000000;
  std::vector<Stroke> strokes;

  bool empty() const { return (!state || !state->plist) && strokes.empty(); }
  // Outlines in the result, holes included.
  long count_paths() const {
    long count = 0;
    for (const potrace_path_t* p = state ? state->plist : nullptr; p; p = p->next) ++count;
    return count;
  }
  PathList paths() const { return {state ? state->plist : nullptr, layer_color, strokes}; }
};
