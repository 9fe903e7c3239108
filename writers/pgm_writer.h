// The PGM writer: the traced outlines rendered back into an anti-aliased
// greymap of the drawing's size, the strokes painted over them with a round
// pen, and written as a raw PGM (P5) image. Every page appends one complete
// image to the stream. In the colour modes the
// list and then every list of the layer table are painted in turn, each in
// the integer luminance of its layer colour; like every cell, that grey
// goes through the gamma table when the image is written.
#pragma once

#include <cstdio>

#include "trace/output_dimensions.h"
#include "trace/path_list.h"
#include "writers/coverage_renderer.h"

// 0, or 1 with a message in last_writer_error when the image is too large to
// render or memory is short; nothing is written then. Stream errors are not
// reported.
int pgm_page(FILE* out, const PathList& paths, const OutputDimensions& dimensions);

// Negative mode turns a mirrored drawing's covered cells (510) black.
enum class PgmMode { positive, negative };

// Writes the greymap as one P5 image, top row first, each cell clamped to
// 0..255 (after 510 - v in negative mode) and mapped through the gamma
// table.
void write_pgm(FILE* out, const Greymap& greymap, const char* comment, PgmMode mode, double gamma);
