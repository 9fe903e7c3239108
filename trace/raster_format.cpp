/*
 * Finds the image's magic after any leading white space and '#' comment lines, then hands the
 * stream, standing right after the magic, to the PNM or BMP reader. The two entry points differ
 * only for BMP: read_raster gives a bitmap, optionally of one palette index, and
 * read_raster_indexes a plane of palette indexes.
 */
#include "trace/raster_format.h"

#include "trace/bmp_reader.h"
#include "trace/pnm_reader.h"
#include "trace/read_status.h"
#include "trace/stream_bytes.h"

namespace {

bool is_white_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The first byte that is neither white space nor part of a comment, or EOF.
int first_format_byte(FILE* in) {
  for (;;) {
    int c = next_byte(in);
    // A comment runs to its line feed; a stream that ends inside a comment holds no magic.
    if (c == '#') {
      do {
        c = next_byte(in);
      } while (c != '\n' && c != EOF);
      if (c == EOF) return EOF;
      continue;
    }
    // EOF is not white space, so an empty stream also leaves here.
    if (!is_white_space(c)) return c;
  }
}

bool is_pnm(int first, int second) { return first == 'P' && second >= '1' && second <= '6'; }
bool is_bmp(int first, int second) { return first == 'B' && second == 'M'; }

}  // namespace

int read_raster(FILE* in, double black_level, BitmapPtr* bitmap, PaletteSelection* selection) {
  const int first = first_format_byte(in);
  if (first == EOF) return kReadNothing;
  // If the stream ends here, second is EOF and neither test matches, giving kReadUnknownFormat.
  const int second = next_byte(in);
  if (is_pnm(first, second)) return read_pnm_body(in, black_level, second, bitmap);
  if (!is_bmp(first, second)) return kReadUnknownFormat;
  if (selection) return read_bmp_body_indexed(in, black_level, selection->index, &selection->layer_color, bitmap);
  return read_bmp_body(in, black_level, bitmap);
}

int read_raster_indexes(FILE* in, double black_level, IndexPlane* plane, BitmapPtr* bitmap) {
  const int first = first_format_byte(in);
  if (first == EOF) return kReadNothing;
  const int second = next_byte(in);
  // PNM is read as a bitmap in either mode; `plane` is not passed on.
  if (is_pnm(first, second)) return read_pnm_body(in, black_level, second, bitmap);
  if (!is_bmp(first, second)) return kReadUnknownFormat;
  return read_bmp_index_plane(in, black_level, plane, bitmap);
}
