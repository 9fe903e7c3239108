// The 256-colour filter: the image as grey levels, smoothed by 80 explicit
// steps of the flow that shrinks the area of the surface z = I(x, y) (each
// level moves by its mean curvature), with replicated borders. A large image
// is smoothed in bands of rows, each with the rows its steps reach on either
// side, so that the working planes stay small; the result is the same as in
// one pass.
#pragma once

#include <cstdint>

#include "imaging/image.h"

// Replaces the image by its smoothed 8-bit grey version (a non-grey image is
// converted with GrayScale first). Values leaving 0..255 are truncated toward
// zero and clamped. False for an image without pixels (nothing is done), or
// with a last-error text when memory for the grey image or the working planes
// is short (the image may then be grey but unsmoothed). The escape flag ends
// the steps early; the values reached are written back (rows of bands not
// reached stay grey). `band_rows` sets the rows of a band (at least 80);
// 0 chooses them from the image's width.
bool CurvatureSmooth(Image& image, uint32_t band_rows = 0);
