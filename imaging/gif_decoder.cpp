// GIF decoder over giflib: the first image of the file, read record by
// record so that nothing is allocated before its size is checked, with the
// transparent index of its graphic control block; or every frame of an
// animation as it is shown, each drawn over what the frames before it left.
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

// Reads an extension record, noting the transparent index and the disposal
// of the next image that it may declare.
bool read_extension(GifFileType* gif, int& transparent, int& disposal) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block) {
    GraphicsControlBlock control{};
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
      transparent = control.TransparentColor;
      disposal = control.DisposalMode;
    }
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
  int disposal = DISPOSAL_UNSPECIFIED;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return fail_with(image, source, gif->Error);
    if (record == TERMINATE_RECORD_TYPE) return fail(image, "GIF file holds no image");
    if (record == EXTENSION_RECORD_TYPE) {
      if (!read_extension(gif.get(), transparent, disposal)) return fail_with(image, source, gif->Error);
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

namespace {

// The picture the frames are drawn on, in 24 bits. It covers the frames
// read so far: the first frame's rectangle, grown by every later frame that
// reaches beyond it, so that the first page is exactly the first image and
// memory follows the frames the file holds.
class Canvas {
 public:
  bool cover(const GifImageDesc& frame, Image& failed) {
    const bool first = !picture_.IsValid();
    const int64_t left = first ? frame.Left : std::min<int64_t>(left_, frame.Left);
    const int64_t top = first ? frame.Top : std::min<int64_t>(top_, frame.Top);
    const int64_t right = std::max<int64_t>(first ? 0 : left_ + width(), int64_t{frame.Left} + frame.Width);
    const int64_t bottom = std::max<int64_t>(first ? 0 : top_ + height(), int64_t{frame.Top} + frame.Height);
    if (!first && left == left_ && top == top_ && right == left_ + width() && bottom == top_ + height()) return true;
    Image old = std::move(picture_);
    if (!create_image(picture_, static_cast<uint64_t>(right - left), static_cast<uint64_t>(bottom - top), 24)) {
      return fail(failed, picture_.GetLastError().c_str());
    }
    for (uint32_t y = 0; y < picture_.GetHeight(); ++y) std::fill_n(picture_.GetBits(y), picture_.GetWidth() * 3, 255);
    const int64_t old_left = left_;
    const int64_t old_top = top_;
    left_ = left;
    top_ = top;
    for (uint32_t row = 0; old.IsValid() && row < old.GetHeight(); ++row) {
      std::copy_n(old.GetBits(old.GetHeight() - 1 - row), size_t{old.GetWidth()} * 3, pixel(old_left, old_top + row));
    }
    return true;
  }

  // Draws the frame's pixels; the transparent index leaves what is below.
  void draw(const GifImageDesc& frame, const Image& indices, const ColorMapObject& colors, int transparent) {
    for (uint32_t row = 0; row < indices.GetHeight(); ++row) {
      const uint8_t* line = indices.GetBits(indices.GetHeight() - 1 - row);
      uint8_t* out = pixel(frame.Left, int64_t{frame.Top} + row);
      for (uint32_t x = 0; x < indices.GetWidth(); ++x, out += 3) {
        if (line[x] == transparent) continue;
        // Indices beyond the table are black, as in a single image.
        GifColorType c{0, 0, 0};
        if (line[x] < colors.ColorCount) c = colors.Colors[line[x]];
        out[0] = c.Blue;
        out[1] = c.Green;
        out[2] = c.Red;
      }
    }
  }

  // The frame's rectangle as it is now, for a frame disposed of by
  // restoring what was there before it.
  void save(const GifImageDesc& frame, std::vector<uint8_t>& saved) {
    saved.resize(size_t{static_cast<uint32_t>(frame.Width)} * static_cast<uint32_t>(frame.Height) * 3);
    for (int row = 0; row < frame.Height; ++row) {
      std::copy_n(pixel(frame.Left, frame.Top + row), size_t{static_cast<uint32_t>(frame.Width)} * 3,
                  saved.data() + size_t{static_cast<uint32_t>(row)} * static_cast<uint32_t>(frame.Width) * 3);
    }
  }

  void restore(const GifImageDesc& frame, const std::vector<uint8_t>& saved) {
    for (int row = 0; row < frame.Height; ++row) {
      std::copy_n(saved.data() + size_t{static_cast<uint32_t>(row)} * static_cast<uint32_t>(frame.Width) * 3,
                  size_t{static_cast<uint32_t>(frame.Width)} * 3, pixel(frame.Left, frame.Top + row));
    }
  }

  // Disposal to the background: the area shows the white that transparency
  // is flattened onto.
  void clear(const GifImageDesc& frame) {
    for (int row = 0; row < frame.Height; ++row) {
      std::fill_n(pixel(frame.Left, frame.Top + row), size_t{static_cast<uint32_t>(frame.Width)} * 3, 255);
    }
  }

  const Image& picture() const { return picture_; }

 private:
  int64_t width() const { return picture_.GetWidth(); }
  int64_t height() const { return picture_.GetHeight(); }

  // Screen position to the first byte of the pixel; rows are stored from
  // the bottom.
  uint8_t* pixel(int64_t x, int64_t y) {
    const auto row = static_cast<uint32_t>(height() - 1 - (y - top_));
    return picture_.GetBits(row) + static_cast<size_t>(x - left_) * 3;
  }

  Image picture_;
  int64_t left_ = 0;
  int64_t top_ = 0;
};

}  // namespace

bool decode_gif_pages(FILE* file, Image& failed, const PageSink& page) {
  GifSource source{file};
  int error = 0;
  GifPtr gif(DGifOpen(&source, read_data, &error));
  if (!gif) return fail_with(failed, source, error);
  int transparent = NO_TRANSPARENT_COLOR;
  int disposal = DISPOSAL_UNSPECIFIED;
  Canvas canvas;
  std::vector<uint8_t> saved;
  for (uint32_t frames = 0;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return fail_with(failed, source, gif->Error);
    if (record == TERMINATE_RECORD_TYPE) return frames > 0 || fail(failed, "GIF file holds no image");
    if (record == EXTENSION_RECORD_TYPE) {
      if (!read_extension(gif.get(), transparent, disposal)) return fail_with(failed, source, gif->Error);
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return fail_with(failed, source, gif->Error);
    const GifImageDesc frame = gif->Image;
    const ColorMapObject* colors = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colors) return fail(failed, "GIF image without colour table");
    Image indices;
    int highest = 0;
    if (!read_pixels(gif.get(), source, indices, highest)) return fail(failed, indices.GetLastError().c_str());
    if (!canvas.cover(frame, failed)) return false;
    if (disposal == DISPOSE_PREVIOUS) canvas.save(frame, saved);
    canvas.draw(frame, indices, *colors, transparent);
    // The first image is handed over as a single image decodes, palette and
    // all; the later ones as the canvas shows them.
    Image shown;
    if (frames > 0) {
      shown = canvas.picture();
    } else if (!build_image(indices, *colors, highest, transparent, shown)) {
      return fail(failed, shown.GetLastError().c_str());
    }
    ++frames;
    if (!page(shown)) return true;
    if (disposal == DISPOSE_BACKGROUND) canvas.clear(frame);
    if (disposal == DISPOSE_PREVIOUS) canvas.restore(frame, saved);
    transparent = NO_TRANSPARENT_COLOR;
    disposal = DISPOSAL_UNSPECIFIED;
  }
}

}  // namespace imaging
