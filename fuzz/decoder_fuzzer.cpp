// One decoder alone, whatever the input's first bytes: built once per
// format with LINOVRA_FUZZ_DECODER naming the decoder's function. The
// decoders keep the alpha here, so that the paths that read it are fuzzed
// too (the load fuzzer flattens).
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "imaging/codec.h"
#ifdef LINOVRA_FUZZ_TIFF
#include "fuzz/tiff_tag_warnings.h"
#endif

namespace {

bool decode(FILE* file, Image& image) {
#ifdef LINOVRA_FUZZ_JPEG
  return imaging::LINOVRA_FUZZ_DECODER(file, image, nullptr);
#else
  return imaging::LINOVRA_FUZZ_DECODER(file, image, LoadTransparency{RGBQuad{255, 255, 255, 0}, true});
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::set_fuzz_limits();
  const fuzz::InputFile input(data, size);
  const fuzz::FilePtr file = input.open();
  if (!file) std::abort();
  Image image;
  if (decode(file.get(), image)) {
    if (!image.IsValid() || uint64_t{image.GetWidth()} * image.GetHeight() > fuzz::kFuzzPixelLimit) std::abort();
#ifdef LINOVRA_FUZZ_TIFF
    if (fuzz::libtiff_replaces_piece_tags(input)) std::abort();
#endif
  } else if (image.GetLastError().empty()) {
    std::abort();
  }
  return 0;
}
