// Colour reduction onto a palette chosen for the image: the colours are
// smoothed by a median of each channel (noise, JPEG ringing and antialiased
// fringes would otherwise become specks of their own), a palette of at most
// N colours is fitted with libimagequant, every pixel takes its nearest
// entry without dithering (dither dots would trace as noise), and a majority
// filter of the indexes merges the specks and ragged borders that remain
// into their neighbours, and the regions that cost more to draw than they
// add to the likeness merge into their nearest colour (faint_regions.h).
// The same input gives the same result on every run.
//
// An image with an alpha plane keeps its transparency: pixels whose alpha is
// below one half (kOpaqueAlpha) are transparent and take a palette entry of
// their own, after the fitted colours; the palette is fitted to the other
// pixels only, in their own colours (taken back off the background the load
// painted them over), and neither filter lets a transparent pixel's colour
// or index reach an opaque one.
#pragma once

#include "imaging/image.h"
#include "prep/transparent_pixels.h"

// The price of a boundary in faint_regions.h, in squared levels times
// pixels per pixel edge. A square patch of side a, d levels off its
// surroundings in every channel, merges when a d^2 / 4 is below it: a
// 20 x 20 blotch 14 levels off, a 3 x 3 speck 36 levels off, a band of a
// gradient 4 pixels wide and 15 levels off; a black dot of one pixel on
// white stays. Measured on the colour benchmark and on pictures from Debian
// packages (bench/README.md); at 500 a photograph comes out twice as large
// for 1 dB more.
inline constexpr double kFaintErrorPerEdge = 1000;

struct PaletteFitting {
  int colors = 24;           // at most this many palette entries, 2 to 256
  int median_radius = 1;     // median over (2r+1)^2 pixels before fitting; 0: none
  int majority_radius = 2;   // majority over (2r+1)^2 indexes afterwards; 0: none
  int quantizer_speed = 4;   // libimagequant's speed, 1 (slow, best) to 10
  // A region merges into a neighbour when that adds less than this to the
  // squared error per pixel edge of boundary it removes; 0: none merge.
  double faint_error_per_edge = kFaintErrorPerEdge;
};

inline constexpr int kMinFittedColors = 2;
inline constexpr int kMaxFittedColors = 256;

// Replaces the image by an 8-bit palette image of the same size whose first
// entries are the fitted colours (the rest black and unused). With
// transparent pixels, the entry after the fitted colours is the image's
// transparent index, in kTransparentEntryColor; 256 colours asked then fit
// 255, as the transparent entry takes the last index. False with a
// last-error text when the image has no pixels, the colour count is out of
// range, memory is short or the quantizer fails; the image is then
// unchanged.
bool FitPalette(Image& image, const PaletteFitting& fitting);

// The two filters on their own, over rows of `width` items, `height` rows,
// borders replicated. Exposed for the tests.
//
// Median of each of the first three bytes of 4-byte pixels over a
// (2r+1) x (2r+1) window; the fourth byte is copied.
void median_filter_rgba(const uint8_t* in, uint8_t* out, int width, int height, int radius);
// Each index becomes the most frequent index of its (2r+1) x (2r+1) window;
// a tie keeps the pixel's own index when it is among the most frequent, else
// the lowest of them. Pixels of `fixed_index` (when 0 to 255) keep it, and
// it never wins another pixel's window.
void majority_filter(const uint8_t* in, uint8_t* out, int width, int height, int radius, int fixed_index = -1);
