// The 256-colour filter: the image as grey levels, smoothed by 80 explicit
// steps of the flow that shrinks the area of the surface z = I(x, y) (each
// level moves by its mean curvature), with replicated borders.
#pragma once

#include <cstdint>

#include "imaging/image.h"

// Replaces the image by its smoothed 8-bit grey version (a non-grey image is
// converted with GrayScale first). Values leaving 0..255 are truncated toward
// zero and clamped. False for an image without pixels (nothing is done), or
// with a last-error text when memory for the grey image or the working rows
// is short (the image may then be grey but unsmoothed). The steps run as a
// wavefront down the rows in bands of rows on every core, or, for images of
// few rows, one after another over two planes of the image; the escape
// flag, read before they start, leaves the grey levels unsmoothed.
bool CurvatureSmooth(Image& image);

// The same as a wavefront with the rows cut into `bands` bands (at least 1,
// at most the rows) run one after another: the result does not depend on
// the bands or on the way the steps run. Exposed for the tests.
bool CurvatureSmoothInBands(Image& image, uint32_t bands);
