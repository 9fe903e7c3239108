// The 256-colour filter: the image as grey levels, smoothed by 80 explicit
// steps of the flow that shrinks the area of the surface z = I(x, y) (each
// level moves by its mean curvature), with replicated borders.
#pragma once

#include "imaging/image.h"

// Replaces the image by its smoothed 8-bit grey version (a non-grey image is
// converted with GrayScale first). Values leaving 0..255 are truncated toward
// zero and clamped. False for an image without pixels (nothing is done), or
// with a last-error text when memory for the grey image or the working planes
// is short (the image may then be grey but unsmoothed). The escape flag ends
// the steps early; the values reached are written back.
bool CurvatureSmooth(Image& image);
