// GIF decoder over giflib: the first image of the file, read record by
// record so that nothing is allocated before its size is checked, with the
// transparent index of its graphic control block.
#include <algorithm>
#include <memory>
#include <vector>

#include <gif_lib.h>

#include "imaging/codec.h"

namespace imaging {
namespace {

struct GifSource {
  FILE* file;
  bool ended = false;
};

int read_data(GifFileType* gif, GifByteType* data, int length) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  const size_t got = std::fread(data, 1, static_cast<size_t>(length), source->file);
  if (got < static_cast<size_t>(length)) source->ended = true;
  return static_cast<int>(got);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

bool fail(Image& image, const char* text) {
  image.Destroy();
  image.SetLastError(text);
  return false;
}

bool fail_with(Image& image, const GifSource& source, int error) {
  if (source.ended) return fail(image, kTruncated);
  const char* text = GifErrorString(error);
  return fail(image, text ? text : "invalid GIF file");
}

// Reads an extension record, noting the transparent index it may declare.
bool read_extension(GifFileType* gif, int& transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block) {
    GraphicsControlBlock control{};
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
  }
  while (block) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

int depth_for(int entries) { return entries <= 2 ? 1 : entries <= 16 ? 4 : 8; }

// Reads the pixels into an 8-bit image, top row first in the picture
// whatever the order of the rows in the file.
bool read_pixels(GifFileType* gif, const GifSource& source, Image& indices, int& highest) {
  const GifImageDesc& desc = gif->Image;
  if (!create_image(indices, static_cast<uint32_t>(desc.Width), static_cast<uint32_t>(desc.Height), 8)) return false;
  const uint32_t height = indices.GetHeight();
  std::vector<uint32_t> order;
  order.reserve(height);
  if (desc.Interlace) {
    constexpr uint32_t kStart[] = {0, 4, 2, 1};
    constexpr uint32_t kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (uint32_t row = kStart[pass]; row < height; row += kStep[pass]) order.push_back(row);
    }
  } else {
    for (uint32_t row = 0; row < height; ++row) order.push_back(row);
  }
  highest = 0;
  for (uint32_t row : order) {
    uint8_t* line = indices.GetBits(height - 1 - row);
    if (DGifGetLine(gif, line, desc.Width) == GIF_ERROR) return fail_with(indices, source, gif->Error);
    highest = std::max<int>(highest, *std::max_element(line, line + desc.Width));
  }
  return true;
}

bool build_image(const Image& indices, const ColorMapObject& colors, int highest, int transparent, Image& image) {
  int depth = depth_for(colors.ColorCount);
  while (highest >= (1 << depth)) depth = depth == 1 ? 4 : 8;
  if (!create_image(image, indices.GetWidth(), indices.GetHeight(), depth)) return false;
  for (int i = 0; i < colors.ColorCount && i < (1 << depth); ++i) {
    const GifColorType& c = colors.Colors[i];
    image.SetPaletteColor(static_cast<uint32_t>(i), RGBQuad{c.Blue, c.Green, c.Red, 0});
  }
  if (transparent >= 0) image.SetPaletteColor(static_cast<uint32_t>(transparent), RGBQuad{255, 255, 255, 0});
  for (uint32_t y = 0; y < image.GetHeight(); ++y) store_index_row(image, y, indices.GetBits(y));
  return true;
}

}  // namespace

bool decode_gif(FILE* file, Image& image) {
  GifSource source{file};
  int error = 0;
  GifPtr gif(DGifOpen(&source, read_data, &error));
  if (!gif) return fail_with(image, source, error);
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return fail_with(image, source, gif->Error);
    if (record == TERMINATE_RECORD_TYPE) return fail(image, "GIF file holds no image");
    if (record == EXTENSION_RECORD_TYPE) {
      if (!read_extension(gif.get(), transparent)) return fail_with(image, source, gif->Error);
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return fail_with(image, source, gif->Error);
    const ColorMapObject* colors = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (!colors) return fail(image, "GIF image without colour table");
    Image indices;
    int highest = 0;
    if (!read_pixels(gif.get(), source, indices, highest)) {
      image.SetLastError(indices.GetLastError());
      return false;
    }
    return build_image(indices, *colors, highest, transparent, image);
  }
}

}  // namespace imaging
