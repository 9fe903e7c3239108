// JPEG decoder over libjpeg with its default decompression settings. The
// library's fatal errors return here through a jump and its warnings are
// kept off the terminal; a scan that ends early is treated as an error.
#include <csetjmp>
// jpeglib.h uses FILE and size_t without declaring them.
#include <cstdio>
#include <vector>

#include <jpeglib.h>
// jpeglib.h must come first: jerror.h relies on its types.
#include <jerror.h>

#include "imaging/codec.h"

namespace imaging {
namespace {

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error_exit(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  info->err->format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings are dropped, except those for a scan that ends early, whether
// the file ends or a marker comes before the scan's data is complete: the
// library would fill the missing rows with grey and deliver a partial image.
void on_message(j_common_ptr info, int level) {
  const int code = info->err->msg_code;
  if (level >= 0 || (code != JWRN_JPEG_EOF && code != JWRN_HIT_MARKER)) return;
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  std::snprintf(errors->message, sizeof errors->message, "%s", kTruncated);
  std::longjmp(errors->jump, 1);
}

void on_output(j_common_ptr) {}

struct JpegDecoder {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  bool created = false;

  JpegDecoder() = default;
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
  ~JpegDecoder() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// The colour a CMYK sample shows: each ink takes its share off white. With
// an Adobe marker the samples are stored inverted (0 = full ink).
void cmyk_row_to_bgr(const uint8_t* in, uint8_t* out, uint32_t width, bool inverted) {
  for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
    const int k = inverted ? in[3] : 255 - in[3];
    for (int c = 0; c < 3; ++c) {
      const int ink = inverted ? in[2 - c] : 255 - in[2 - c];
      out[c] = static_cast<uint8_t>((ink * k + 127) / 255);
    }
  }
}

// Holds no object with a destructor: the library's errors jump back into
// it past its own frames, and after a jump it only returns, so that nothing
// depends on what the jump restored. A failure leaves the rows decoded so far
// in place, since the watcher may be reading them.
bool run_decoder(JpegDecoder& decoder, FILE* file, Image& image, std::vector<uint8_t>& row,
                 DecodeWatcher* watcher) {
  jpeg_decompress_struct& info = decoder.info;
  info.err = jpeg_std_error(&decoder.errors.manager);
  decoder.errors.manager.error_exit = on_error_exit;
  decoder.errors.manager.emit_message = on_message;
  decoder.errors.manager.output_message = on_output;
  if (setjmp(decoder.errors.jump)) return false;
  jpeg_create_decompress(&info);
  decoder.created = true;
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
  if (!create_image(image, info.image_width, info.image_height, grey ? 8 : 24)) return false;
  if (grey) image.SetGrayPalette();
  jpeg_start_decompress(&info);
  if (cmyk) row.resize(size_t{info.output_width} * 4);
  while (info.output_scanline < info.output_height) {
    uint8_t* target = image.GetBits(info.output_height - 1 - info.output_scanline);
    JSAMPROW rows[1] = {cmyk ? row.data() : target};
    if (jpeg_read_scanlines(&info, rows, 1) != 1) {
      image.SetLastError(kTruncated);
      return false;
    }
    if (cmyk) cmyk_row_to_bgr(row.data(), target, info.output_width, info.saw_Adobe_marker);
    if (watcher) watcher->rows_ready(image, info.output_scanline);
  }
  return true;
}

}  // namespace

bool decode_jpeg(FILE* file, Image& image, DecodeWatcher* watcher) {
  JpegDecoder decoder;
  std::vector<uint8_t> row;
  if (run_decoder(decoder, file, image, row, watcher)) return true;
  // The library's failures come back through the jump with their text.
  if (decoder.errors.message[0] != '\0') image.SetLastError(decoder.errors.message);
  return false;
}

}  // namespace imaging
