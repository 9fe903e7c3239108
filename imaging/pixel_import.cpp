/*
 * Builds an image from caller-supplied grey, RGB or RGBA pixels. Any other channel count empties
 * the image and fails. The rows are copied bottom-up into blue-first order, with colour flattened
 * over the load background. The alpha is kept only when the load transparency asks for it, and an
 * alpha channel left fully opaque is dropped at the end.
 */
#include "imaging/pixel_import.h"

#include "imaging/codec.h"

bool ImportPixels(Image& image, const uint8_t* pixels, uint32_t width, uint32_t height, int channels,
                  size_t row_stride) {
  if (channels != 1 && channels != 3 && channels != 4) {
    // Empties the image so that a refused call leaves none of its earlier pixels behind.
    image.Destroy();
    image.SetLastError("pixels of 1 (grey), 3 (RGB) or 4 (RGBA) channels are wanted");
    return false;
  }
  if (!imaging::create_image(image, width, height, channels == 1 ? 8 : 24)) return false;
  if (channels == 1) image.SetGrayPalette();
  const LoadTransparency& transparency = image.GetLoadTransparency();
  if (channels == 4 && transparency.keep_alpha && !image.CreateAlpha()) return false;
  for (uint32_t row = 0; row < height; ++row) {
    const uint8_t* in = pixels + row * row_stride;
    // Rows are stored from the bottom, colours blue first.
    const uint32_t y = height - 1 - row;
    uint8_t* out = image.GetBits(y);
    uint8_t* coverage = image.HasAlpha() ? image.GetAlphaRow(y) : nullptr;
    for (uint32_t x = 0; x < width; ++x, in += channels) {
      if (channels == 1) {
        out[x] = in[0];
        continue;
      }
      const uint8_t alpha = channels == 4 ? in[3] : 255;
      out[3 * x] = imaging::flatten_onto(in[2], alpha, transparency.background.blue);
      out[3 * x + 1] = imaging::flatten_onto(in[1], alpha, transparency.background.green);
      out[3 * x + 2] = imaging::flatten_onto(in[0], alpha, transparency.background.red);
      if (coverage) coverage[x] = alpha;
    }
  }
  imaging::drop_opaque_alpha(image);
  return true;
}
