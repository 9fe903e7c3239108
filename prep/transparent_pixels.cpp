/*
 * Records which pixels of an image with alpha are transparent, and later stamps them into the
 * reduced palette image. TransparentPixels builds a byte mask row by row from row 0, and returns
 * it only when at least one pixel is transparent. MarkTransparentPixels copies the palette and the
 * pixel indices into a new 8-bit image, giving every masked pixel one reserved index.
 */
#include "prep/transparent_pixels.h"

#include <utility>

#include "prep/image_replace.h"

std::vector<uint8_t> TransparentPixels(const Image& image) {
  if (!image.HasAlpha()) return {};
  const uint32_t width = image.GetWidth();
  std::vector<uint8_t> transparent(size_t{width} * image.GetHeight());
  bool any = false;
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* alpha = image.GetAlphaRow(y);
    for (uint32_t x = 0; x < width; ++x) {
      const bool clear = alpha[x] < kOpaqueAlpha;
      transparent[size_t{y} * width + x] = clear;
      any = any || clear;
    }
  }
  if (!any) return {};
  return transparent;
}

bool MarkTransparentPixels(Image& image, const std::vector<uint8_t>& transparent) {
  if (transparent.empty()) return true;
  const uint32_t entries = image.GetNumColors();
  // Below 256 entries the reserved index is the first unused one, so a 16-colour image gets 16.
  // With 256 entries, index 255 is reused.
  const auto index = static_cast<uint8_t>(entries < 256 ? entries : 255);
  Image marked;
  if (!marked.Create(image.GetWidth(), image.GetHeight(), 8)) {
    image.SetLastError(marked.GetLastError());
    return false;
  }
  for (uint32_t i = 0; i < entries; ++i) marked.SetPaletteColor(i, image.GetPaletteColor(i));
  if (entries < 256) marked.SetPaletteColor(index, kTransparentEntryColor);
  marked.SetTransparentIndex(index);
  const uint32_t width = image.GetWidth();
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = marked.GetBits(y);
    const uint8_t* clear = transparent.data() + size_t{y} * width;
    for (uint32_t x = 0; x < width; ++x) {
      row[x] = clear[x] ? index : image.GetPixelIndex(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
  }
  take_place(image, std::move(marked));
  return true;
}
