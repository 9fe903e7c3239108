// The raster readers over a stream of images, as the tracing runs read the
// hand-off raster: by brightness, or (LINOVRA_FUZZ_INDEXED) selecting one
// palette index, taken from the input's last byte, and then once more into
// whole planes of palette indexes, as the colour-layer run reads it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "trace/index_plane.h"
#include "trace/raster_format.h"
#include "trace/read_status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_raster_pixel_limit(fuzz::kFuzzPixelLimit);
  const fuzz::InputFile input(data, size);
  const fuzz::FilePtr file = input.open();
  if (!file) std::abort();
#ifdef LINOVRA_FUZZ_INDEXED
  PaletteSelection selection;
  selection.index = size > 0 ? data[size - 1] : 0;
  PaletteSelection* chosen = &selection;
#else
  PaletteSelection* chosen = nullptr;
#endif
  // A stream may hold several images; each read moves on or stops.
  for (int images = 0; images < 64; ++images) {
    BitmapPtr bitmap;
    const long before = std::ftell(file.get());
    const int code = read_raster(file.get(), 0.5, &bitmap, chosen);
    if (code != kReadComplete && code != kReadEndedEarly) break;
    if (!bitmap || bitmap->w < 0 || bitmap->h < 0) std::abort();
    if (std::ftell(file.get()) == before) break;
  }
#ifdef LINOVRA_FUZZ_INDEXED
  std::rewind(file.get());
  for (int images = 0; images < 64; ++images) {
    IndexPlane plane;
    BitmapPtr bitmap;
    const long before = std::ftell(file.get());
    const int code = read_raster_indexes(file.get(), 0.5, &plane, &bitmap);
    if (code != kReadComplete) {
      if (plane.pixels) std::abort();
      break;
    }
    if (plane.pixels) {
      std::uint64_t counted = 0;
      for (const std::uint64_t count : plane.counts) counted += count;
      if (counted != std::uint64_t(plane.width) * std::uint64_t(plane.height)) std::abort();
    } else if (!bitmap) {
      std::abort();
    }
    if (std::ftell(file.get()) == before) break;
  }
#endif
  return 0;
}
