// What the EPS and the PostScript writer share: the writer state, the text
// sinks for drawing code and for structuring comments, colours, the prolog
// of short operators, the placement, the two path codings and the filling of
// a path list.
#pragma once

#include <cstdio>
#include <optional>
#include <initializer_list>
#include <string>
#include <string_view>

#include <potracelib.h>

#include "trace/output_dimensions.h"
#include "trace/path_list.h"
#include "writers/curve_construction.h"
#include "writers/output_channel.h"

struct PostscriptWriterState {
  FILE* stream = nullptr;
  OutputChannel output_channel = plain_write;
  std::optional<int> remembered_color;
  int page_counter = 0;
  char body_buffer[4096] = {};
  char comment_buffer[4096] = {};
};

extern PostscriptWriterState ps_writer_state;

// Every writer operation starts here: compressed bodies only where language
// level 2 is asked for and compression is on.
void select_output_channel(FILE* stream);

// printf-style text, cut after 4095 characters. Drawing code goes through
// write_body (compressed when the channel compresses); structuring comments
// go through write_comment, which closes an open compressed section first.
void write_body(const char* format, ...) __attribute__((format(printf, 1, 2)));
void write_comment(const char* format, ...) __attribute__((format(printf, 1, 2)));
// write_body of whole numbers, each followed by a blank, then `tail`: the
// same text as "%ld %ld ..." without formatting it, for the path coding.
void write_body_numbers(std::initializer_list<long> numbers, std::string_view tail = {});
// An empty clear-text write: only closes an open compressed section.
void close_compressed_section();

// "0 setgray", "1 setgray", "%.3f setgray" or "%.3f %.3f %.3f setrgbcolor".
std::string ps_color(int color);
// Writes the colour line unless `color` is the remembered colour.
void write_color_line(int color);

// The definitions of the short operators; "b" fills with foreground_color,
// "w" with opaque_fill_color.
void write_prolog();

// translate (when needed), rotate (when needed) and scale. Everything is
// multiplied by `output_scale`, so that the drawing fills a bounding box
// that was multiplied by it too.
void write_placement(const OutputDimensions& dimensions, double output_scale);

// A path as moveto with relative lines and curves.
void ps_path_plain(const potrace_curve_t& curve);
// A path in the compact coding read by the prolog's "i I c C v V".
void ps_path_compact(const potrace_curve_t& curve, const CurveConstruction& data);

// Fill a whole list: an outline and the holes that follow it are filled
// together. The _opaque form fills every path on its own, holes with
// opaque_fill_color. In the colour modes the list's layer colour fills its
// outlines. Both throw std::bad_alloc when memory runs out.
void ps_fill_list(const PathList& list);
void ps_fill_list_opaque(const PathList& list);
// ps_fill_list_opaque in opaque mode, else ps_fill_list.
void fill_path_list(const PathList& list);

// Strokes a list's open strokes, after its outlines, in the plain coding
// with a round pen of each stroke's width (in grid units, as the path);
// writes nothing for a list without strokes.
void stroke_path_list(const PathList& list);
