// GIF decoder over giflib: the first image of the file, read record by
// record so that nothing is allocated before its size is checked, with the
// transparent index of its graphic control block; or every frame of an
// animation as it is shown, each drawn over what the frames before it left.
// The transparent index shows the background; a load that keeps the alpha
// marks its pixels, and on the animation's canvas every pixel no frame has
// drawn, transparent.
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

bool build_image(const Image& indices, const ColorMapObject& colors, int highest, int transparent,
                 const LoadTransparency& transparency, Image& image) {
  int depth = depth_for(colors.ColorCount);
  while (highest >= (1 << depth)) depth = depth == 1 ? 4 : 8;
  if (!create_image(image, indices.GetWidth(), indices.GetHeight(), depth)) return false;
  for (int i = 0; i < colors.ColorCount && i < (1 << depth); ++i) {
    const GifColorType& c = colors.Colors[i];
    image.SetPaletteColor(static_cast<uint32_t>(i), RGBQuad{c.Blue, c.Green, c.Red, 0});
  }
  const RGBQuad& background = transparency.background;
  if (transparent >= 0) {
    image.SetPaletteColor(static_cast<uint32_t>(transparent), RGBQuad{background.blue, background.green, background.red, 0});
  }
  const bool keep_alpha = transparency.keep_alpha && transparent >= 0;
  if (keep_alpha && !image.CreateAlpha()) return false;
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = indices.GetBits(y);
    store_index_row(image, y, row);
    if (!keep_alpha) continue;
    uint8_t* alpha = image.GetAlphaRow(y);
    for (uint32_t x = 0; x < image.GetWidth(); ++x) alpha[x] = row[x] == transparent ? 0 : 255;
  }
  return true;
}

}  // namespace

bool decode_gif(FILE* file, Image& image, const LoadTransparency& transparency) {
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
    return build_image(indices, *colors, highest, transparent, transparency, image);
  }
}

namespace {

// The picture the frames are drawn on, in 24 bits. It covers the frames
// read so far: the first frame's rectangle, grown by every later frame that
// reaches beyond it, so that the first page is exactly the first image and
// memory follows the frames the file holds. Where no frame has drawn it
// shows the background, and with the alpha kept it is transparent there.
class Canvas {
 public:
  explicit Canvas(const LoadTransparency& transparency) : transparency_(transparency) {}

  bool cover(const GifImageDesc& frame, Image& failed) {
    const bool first = !picture_.IsValid();
    const int64_t left = first ? frame.Left : std::min<int64_t>(left_, frame.Left);
    const int64_t top = first ? frame.Top : std::min<int64_t>(top_, frame.Top);
    const int64_t right = std::max<int64_t>(first ? 0 : left_ + width(), int64_t{frame.Left} + frame.Width);
    const int64_t bottom = std::max<int64_t>(first ? 0 : top_ + height(), int64_t{frame.Top} + frame.Height);
    if (!first && left == left_ && top == top_ && right == left_ + width() && bottom == top_ + height()) return true;
    Image old = std::move(picture_);
    if (!create_image(picture_, static_cast<uint64_t>(right - left), static_cast<uint64_t>(bottom - top), 24) ||
        (transparency_.keep_alpha && !picture_.CreateAlpha())) {
      return fail(failed, picture_.GetLastError().c_str());
    }
    for (uint32_t y = 0; y < picture_.GetHeight(); ++y) fill_background(picture_.GetBits(y), picture_.GetWidth());
    const int64_t old_left = left_;
    const int64_t old_top = top_;
    left_ = left;
    top_ = top;
    for (uint32_t row = 0; old.IsValid() && row < old.GetHeight(); ++row) {
      const uint32_t y = old.GetHeight() - 1 - row;
      std::copy_n(old.GetBits(y), size_t{old.GetWidth()} * 3, pixel(old_left, old_top + row));
      if (old.HasAlpha()) std::copy_n(old.GetAlphaRow(y), old.GetWidth(), alpha(old_left, old_top + row));
    }
    return true;
  }

  // Draws the frame's pixels; the transparent index leaves what is below.
  void draw(const GifImageDesc& frame, const Image& indices, const ColorMapObject& colors, int transparent) {
    for (uint32_t row = 0; row < indices.GetHeight(); ++row) {
      const uint8_t* line = indices.GetBits(indices.GetHeight() - 1 - row);
      uint8_t* out = pixel(frame.Left, int64_t{frame.Top} + row);
      uint8_t* coverage = picture_.HasAlpha() ? alpha(frame.Left, int64_t{frame.Top} + row) : nullptr;
      for (uint32_t x = 0; x < indices.GetWidth(); ++x, out += 3) {
        if (line[x] == transparent) continue;
        // Indices beyond the table are black, as in a single image.
        GifColorType c{0, 0, 0};
        if (line[x] < colors.ColorCount) c = colors.Colors[line[x]];
        out[0] = c.Blue;
        out[1] = c.Green;
        out[2] = c.Red;
        if (coverage) coverage[x] = 255;
      }
    }
  }

  // The frame's rectangle as it is now, pixels then alpha, for a frame
  // disposed of by restoring what was there before it.
  void save(const GifImageDesc& frame, std::vector<uint8_t>& saved) {
    const size_t width = static_cast<uint32_t>(frame.Width);
    const size_t rows = static_cast<uint32_t>(frame.Height);
    saved.resize(width * rows * (picture_.HasAlpha() ? 4 : 3));
    for (size_t row = 0; row < rows; ++row) {
      std::copy_n(pixel(frame.Left, frame.Top + static_cast<int64_t>(row)), width * 3, saved.data() + row * width * 3);
      if (picture_.HasAlpha()) {
        std::copy_n(alpha(frame.Left, frame.Top + static_cast<int64_t>(row)), width,
                    saved.data() + width * rows * 3 + row * width);
      }
    }
  }

  void restore(const GifImageDesc& frame, const std::vector<uint8_t>& saved) {
    const size_t width = static_cast<uint32_t>(frame.Width);
    const size_t rows = static_cast<uint32_t>(frame.Height);
    for (size_t row = 0; row < rows; ++row) {
      std::copy_n(saved.data() + row * width * 3, width * 3, pixel(frame.Left, frame.Top + static_cast<int64_t>(row)));
      if (picture_.HasAlpha()) {
        std::copy_n(saved.data() + width * rows * 3 + row * width, width,
                    alpha(frame.Left, frame.Top + static_cast<int64_t>(row)));
      }
    }
  }

  // Disposal to the background: the area shows the background again.
  void clear(const GifImageDesc& frame) {
    for (int row = 0; row < frame.Height; ++row) {
      fill_background(pixel(frame.Left, frame.Top + row), static_cast<uint32_t>(frame.Width));
      if (picture_.HasAlpha()) std::fill_n(alpha(frame.Left, frame.Top + row), static_cast<uint32_t>(frame.Width), 0);
    }
  }

  const Image& picture() const { return picture_; }

 private:
  int64_t width() const { return picture_.GetWidth(); }
  int64_t height() const { return picture_.GetHeight(); }

  // Screen position to the picture row it lies in; rows are stored from
  // the bottom.
  uint32_t row_of(int64_t y) const { return static_cast<uint32_t>(height() - 1 - (y - top_)); }
  // Screen position to the first byte of the pixel, and to its alpha.
  uint8_t* pixel(int64_t x, int64_t y) { return picture_.GetBits(row_of(y)) + static_cast<size_t>(x - left_) * 3; }
  uint8_t* alpha(int64_t x, int64_t y) { return picture_.GetAlphaRow(row_of(y)) + static_cast<size_t>(x - left_); }

  void fill_background(uint8_t* bgr, uint32_t pixels) const {
    const RGBQuad& background = transparency_.background;
    for (uint32_t x = 0; x < pixels; ++x, bgr += 3) {
      bgr[0] = background.blue;
      bgr[1] = background.green;
      bgr[2] = background.red;
    }
  }

  LoadTransparency transparency_;
  Image picture_;
  int64_t left_ = 0;
  int64_t top_ = 0;
};

}  // namespace

bool decode_gif_pages(FILE* file, Image& failed, const LoadTransparency& transparency, const PageSink& page) {
  GifSource source{file};
  int error = 0;
  GifPtr gif(DGifOpen(&source, read_data, &error));
  if (!gif) return fail_with(failed, source, error);
  int transparent = NO_TRANSPARENT_COLOR;
  int disposal = DISPOSAL_UNSPECIFIED;
  Canvas canvas(transparency);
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
    } else if (!build_image(indices, *colors, highest, transparent, transparency, shown)) {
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
