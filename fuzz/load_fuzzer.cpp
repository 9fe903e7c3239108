// Loading by content: the format is recognised from the first bytes and the
// matching decoder runs, as when a user opens a file.
#include <cstdlib>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::set_fuzz_limits();
  const fuzz::InputFile input(data, size);
  Image image;
  if (image.Load(input.path())) {
    if (!image.IsValid() || image.GetWidth() == 0 || image.GetHeight() == 0) std::abort();
    if (uint64_t{image.GetWidth()} * image.GetHeight() > fuzz::kFuzzPixelLimit) std::abort();
  } else if (image.GetLastError().empty() || image.IsValid()) {
    std::abort();
  }
  return 0;
}
