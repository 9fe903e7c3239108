/*
 * Format writer that always fails and sets last_writer_error.
 */
#include "writers/pending_writer.h"

#include "writers/writer_error.h"

int pending_page(FILE*, const PathList&, const OutputDimensions&) {
  last_writer_error = "this output format is not available yet";
  return 1;
}
