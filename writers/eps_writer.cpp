/*
 * Writes one EPS page. The DSC header goes out through write_comment, and the drawing through
 * write_body. The drawing is bracketed by save and restore and holds the optional prolog, the
 * placement, then the fills and strokes of the main list, then the same for each colour layer in
 * turn. When memory runs out it returns 1 at once, before restore and %%EOF are written.
 */
#include "writers/eps_writer.h"

#include <cmath>
#include <new>

#include "trace/layer_table.h"
#include "trace/render_settings.h"
#include "writers/postscript_body.h"

int eps_page(FILE* stream, const PathList& paths, const OutputDimensions& dimensions) {
  discard_filtered_section();
  select_output_channel(stream);
  ps_writer_state.remembered_color.reset();

  const double scale = render_settings.output_scale;
  const double width = dimensions.margin_left + dimensions.placement.bb_size[0] + dimensions.margin_right;
  const double height = dimensions.placement.bb_size[1] + dimensions.margin_top + dimensions.margin_bottom;
  write_comment("%%!PS-Adobe-3.0 EPSF-3.0\n");
  write_comment("%%%%Creator: Marvelot\n");
  write_comment("%%%%LanguageLevel: %d\n", render_settings.postscript_level);
  // Each side is rounded up to a whole unit before scaling, so a width of 100.4 at scale 2 gives
  // 202 here, while the HiResBoundingBox below gives 200.8.
  write_comment("%%%%BoundingBox: 0 0 %.0f %.0f\n", std::ceil(width) * scale, std::ceil(height) * scale);
  write_comment("%%%%HiResBoundingBox: 0 0 %f %f\n", width * scale, height * scale);
  write_comment("%%%%Pages: 1\n");
  write_comment("%%%%EndComments\n");
  write_comment("%%%%Page: 1 1\n");
  try {
    write_body("save\n");
    if (render_settings.ps_long_operators == 0) write_prolog();
    write_placement(dimensions, scale);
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
  write_comment("%%%%EOF\n");
  return 0;
}
