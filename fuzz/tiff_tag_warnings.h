// The TIFF target's second oracle: libtiff, reading a file's first
// directory, warns when it pads, trims, drops or estimates the strip or tile
// tags, and names the tag. An image decoded from such a file would be made
// of bytes that the file's tags do not name as pixel data.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include <tiffio.h>

#include "fuzz/fuzz_input.h"

namespace fuzz {

inline int note_piece_tag(TIFF*, void* named, const char*, const char* format, va_list arguments) {
  char message[512];
  std::vsnprintf(message, sizeof message, format, arguments);
  for (const char* tag : {"StripOffsets", "StripByteCounts", "TileOffsets", "TileByteCounts"}) {
    if (std::strstr(message, tag)) *static_cast<bool*>(named) = true;
  }
  return 1;
}

inline bool libtiff_replaces_piece_tags(const InputFile& input) {
  struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
  };
  struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
  };
  bool named = false;
  const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), note_piece_tag, &named);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), note_piece_tag, &named);
  const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpenExt(input.path().c_str(), "rm", options.get()));
  return named;
}

}  // namespace fuzz
