// Traced outlines as the tracing library returns them, with the one layer
// colour that every path of the list carries.
#pragma once

#include <cstddef>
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
// A planar map's `backdrop` is a list of its own that lies under all the
// regions, so that where anti-aliasing viewers blend two abutting regions
// with what lies under them, they blend them with a colour of the picture
// and not with the page; writers of areas (GeoJSON, DXF) and of bare paths
// leave it out.
// A planar map's lists also say which palette index their pixels held.
struct PathList {
  const potrace_path_t* first = nullptr;
  int layer_color = 0x000000;
  StrokeSpan strokes{};
  bool shared_boundaries = false;
  bool backdrop = false;
  int palette_index = -1;  // -1 outside a planar map
};

// The outlines of a trace result copied into storage of their own: the same
// path records in the same order, the same curves and the same links. The
// library keeps its working data per boundary pixel beside every path until
// the result is freed; that data takes many times the room of the curves
// (17 times on a scanned page of anti-aliased text), and no writer reads it.
class OutlineCopy {
 public:
  // A copy of the list that starts at `first`; null when memory is short
  // or a tree link points outside the list.
  static std::unique_ptr<OutlineCopy> of(const potrace_path_t* first);

  const potrace_path_t* first() const { return paths_.empty() ? nullptr : paths_.data(); }
  // The room the copy takes.
  std::size_t bytes() const;

 private:
  OutlineCopy() = default;

  std::vector<potrace_path_t> paths_;
  std::vector<int> tags_;
  std::unique_ptr<potrace_dpoint_t[][3]> points_;
  std::size_t segments_ = 0;
};

// Owns one trace result; the library's path record has no colour field, so
// the colour is kept once, beside the outlines. The outlines are the
// library's result, or a copy of them once the result has been let go.
// Centre-line tracing adds the strokes it found (and leaves `state` empty
// when nothing was too wide to be a line).
struct TracedLayer {
  PotraceStatePtr state;
  std::unique_ptr<const OutlineCopy> outlines;
  int layer_color = 0x000000;
  std::vector<Stroke> strokes;

  const potrace_path_t* first() const {
    if (state) return state->plist;
    return outlines ? outlines->first() : nullptr;
  }
  bool empty() const { return !first() && strokes.empty(); }
  // Outlines in the result, holes included.
  long count_paths() const {
    long count = 0;
    for (const potrace_path_t* p = first(); p; p = p->next) ++count;
    return count;
  }
  PathList paths() const { return {first(), layer_color, strokes}; }
  // Keeps a copy of the outlines and frees the library's result with its
  // working data. False when memory is short; the layer is then unchanged.
  bool keep_outlines_only();
  // The room the copied outlines take (0 while the library's result is held).
  std::size_t outline_bytes() const { return outlines ? outlines->bytes() : 0; }
};
