/*
 * Writes a PostScript document in three calls that share ps_writer_state: ps_init writes the
 * header and, with short operators, the prolog; ps_page writes each page between save and restore;
 * ps_term writes the trailer. Each call first selects the output channel for the stream, and
 * page_counter carries the page count from ps_page to ps_term.
 */
#include "writers/ps_writer.h"

#include <new>

#include "trace/layer_table.h"
#include "trace/render_settings.h"
#include "writers/postscript_body.h"

int ps_init(FILE* stream) {
  discard_filtered_section();
  select_output_channel(stream);
  write_comment("%%!PS-Adobe-3.0\n");
  write_comment("%%%%Creator: Quillane\n");
  write_comment("%%%%LanguageLevel: %d\n", render_settings.postscript_level);
  write_comment("%%%%BoundingBox: 0 0 %d %d\n", render_settings.paper_width, render_settings.paper_height);
  write_comment("%%%%Pages: (atend)\n");
  write_comment("%%%%EndComments\n");
  // The prolog defines the short operators, so it is written only when those operators are in use.
  if (render_settings.ps_long_operators == 0) {
    write_comment("%%%%BeginSetup\n");
    try {
      write_prolog();
    } catch (const std::bad_alloc&) {
      return 1;
    }
    write_comment("%%%%EndSetup\n");
  }
  ps_writer_state.page_counter = 0;
  std::fflush(stream);
  return 0;
}

int ps_page(FILE* stream, const PathList& paths, const OutputDimensions& dimensions) {
  select_output_channel(stream);
  // Forgetting the colour makes each page write its first colour line, since restore drops the
  // previous page's colour.
  ps_writer_state.remembered_color.reset();
  ++ps_writer_state.page_counter;
  // Label and ordinal are both the counter, so the third page gives "%%Page: 3 3".
  write_comment("%%%%Page: %d %d\n", ps_writer_state.page_counter, ps_writer_state.page_counter);
  try {
    write_body("save\n");
    write_placement(dimensions, 1.0);
    // As in EPS: the colour layers beyond the first follow in slot order;
    // the table is empty in black and white.
    fill_path_list(paths);
    stroke_path_list(paths);
    layer_table.draw_layers([](const PathList& layer) {
      fill_path_list(layer);
      stroke_path_list(layer);
    });
  } catch (const std::bad_alloc&) {
    return 1;
  }
  write_body("restore\n");
  write_body("showpage\n");
  close_compressed_section();
  std::fflush(stream);
  return 0;
}

int ps_term(FILE* stream) {
  select_output_channel(stream);
  write_comment("%%%%Trailer\n");
  // This fills in the "(atend)" count promised in the header.
  write_comment("%%%%Pages: %d\n", ps_writer_state.page_counter);
  write_comment("%%%%EOF\n");
  std::fflush(stream);
  return 0;
}
