// The colour-layer run of the converter (one read, bitmaps of the indexes
// that occur, traces on every core) against the run written plainly (one
// pass per index): every writer must get the same bytes, and the run the same
// outcome, on rasters that exercise each rule of the run.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "color_layer_reference.h"
#include "raster_bytes.h"
#include "support/test_support.h"
#include "trace/color_layer_run.h"
#include "trace/layer_table.h"
#include "trace/path_list.h"
#include "trace/render_settings.h"
#include "writers/writer_registry.h"

namespace {

using raster_bytes::Bmp;
using raster_bytes::pack_rows;
using Rows = std::vector<std::vector<int>>;  // top row first

// Multiplying by 0x010101 copies i into all three colour bytes, so entry 3 is 0x030303.
std::vector<std::uint32_t> grey_palette() {
  std::vector<std::uint32_t> palette;
  for (std::uint32_t i = 0; i < 256; ++i) palette.push_back(i * 0x010101);
  return palette;
}

// BMP rows are stored bottom row first unless the height is negative. Rows are reversed for the
// usual layout, or the height is negated to keep them top row first. The width comes from the
// first row, so `rows` must not be empty.
std::string palettized_bmp(int bits, const std::vector<std::uint32_t>& palette, const Rows& rows,
                           bool top_down = false) {
  Rows file_rows = rows;
  if (!top_down) file_rows.assign(rows.rbegin(), rows.rend());
  const auto height = static_cast<std::int32_t>(rows.size());
  return Bmp{.width = static_cast<std::int32_t>(rows.at(0).size()),
             .height = top_down ? -height : height,
             .bits = static_cast<std::uint32_t>(bits),
             .colors_used = static_cast<std::uint32_t>(palette.size()),
             .palette = palette,
             .pixels = pack_rows(bits, file_rows)}
      .encode();
}

// Blocks of 3 x 2 pixels, one per index, on a ground of `ground`.
Rows blocks(const std::vector<int>& indexes, int ground) {
  // Each block takes 3 columns plus a gap, after one leading column of ground. For example, {0, 3,
  // 7} gives 13 columns with blocks at 1-3, 5-7 and 9-11, in rows 1 and 2. An empty list gives a 4
  // x 1 raster of ground alone.
  Rows rows(4, std::vector<int>(4 * indexes.size() + 1, ground));
  for (size_t b = 0; b < indexes.size(); ++b) {
    for (int y = 1; y <= 2; ++y)
      for (int x = 0; x < 3; ++x) rows[y][4 * b + 1 + x] = indexes[b];
  }
  return rows;
}

// Rings, discs and stripes in `levels` steps of index: layers with holes,
// nested outlines and layers touching the border, many of them at once.
Rows contour_page(int width, int height, int levels, int top_index) {
  Rows rows(static_cast<size_t>(height), std::vector<int>(static_cast<size_t>(width)));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rings come from the sine of the distance to a centre at 40% of the width and 55% of the
      // height, and the cosine term adds slanted stripes.
      const double r = std::hypot(x - width * 0.4, y - height * 0.55);
      const double v = 0.5 + 0.35 * std::sin(r / 5.0) + 0.15 * std::cos(x / 7.0 + y / 11.0);
      // v lies between 0 and 1, so the step can reach `levels` when v is 1, which the clamp turns
      // back into levels - 1.
      const int step = static_cast<int>(v * levels);
      // Spreads the steps over 0 to top_index; with 6 levels and 250, step 3 gives 3 * 250 / 5 =
      // 150.
      rows[y][x] = std::clamp(step, 0, levels - 1) * top_index / (levels - 1);
    }
  }
  return rows;
}

std::string rle8_bmp() {
  // Three rows of 6 pixels: runs of indexes 0, 4 and 9, an absolute run, a
  // run that wraps to the next line, and the end of the bitmap.
  const std::string data = raster_bytes::bytes({4, 0, 2, 4, 0, 0, 0, 4, 9, 9, 9, 4, 0, 0, 8, 9, 0, 1});
  // Compression 1 selects the RLE8 encoding, so the pixels carry the encoded stream rather than
  // packed rows.
  return Bmp{.width = 6, .height = 3, .bits = 8, .compression = 1, .colors_used = 256,
             .palette = grey_palette(), .pixels = data}
      .encode();
}

// One test input: a name for the failure trace, the whole file's bytes, and whether the run is
// asked to invert the bitmap.
struct Raster {
  const char* name;
  std::string bytes;
  bool inverted = false;
};

std::vector<Raster> rasters() {
  // Entries left at white include index 15, the ground of the ring.
  std::vector<std::uint32_t> own_colours(16, 0xffffff);
  own_colours[0] = 0x800000;
  own_colours[2] = 0x123456;
  // A fourth byte other than 255 (which marks the transparent entry) is
  // ignored.
  own_colours[3] = 0x7f000000 | 0x00ff80;
  // Index 3 sits inside a disc of index 0 that fills the hole of a ring of index 2.
  const Rows ring = {{15, 15, 15, 15, 15, 15, 15}, {15, 2, 2, 2, 2, 2, 15}, {15, 2, 0, 0, 0, 2, 15},
                     {15, 2, 0, 3, 0, 2, 15},      {15, 2, 2, 2, 2, 2, 15}, {15, 15, 15, 15, 15, 15, 15}};
  // With only three entries, the block indexes 6 and 9 lie beyond the palette.
  std::vector<std::uint32_t> short_palette = {0x000000, 0x00ff00, 0x0000ff};
  std::string truncated = palettized_bmp(8, grey_palette(), blocks({0, 3, 7}, 255));
  // Dropping the last 10 bytes cuts into the pixel data, so the raster ends early.
  truncated.resize(truncated.size() - 10);
  // Every pixel is index 5, so no index 0 occurs and the only layer touches the border.
  Rows all_five(5, std::vector<int>(9, 5));
  Rows odd(7, std::vector<int>(13));
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) odd[y][x] = (x * x + 3 * y) % 4;
  std::vector<std::uint32_t> four(4);
  // Gives entries 0x102030, 0x204060, 0x306090 and 0x4080c0.
  for (int i = 0; i < 4; ++i) four[i] = 0x102030 * static_cast<std::uint32_t>(i + 1);
  // Besides palettized BMPs, the list holds a 24-bit BMP, netpbm grey maps and inputs that cannot
  // be read; whatever the outcome, both runs must agree on it.
  return {
      {"indexes 0, 3 and 7", palettized_bmp(8, grey_palette(), blocks({0, 3, 7}, 255))},
      {"no pixel of index 0", palettized_bmp(8, grey_palette(), blocks({3, 7, 3}, 255))},
      {"every pixel one index above 0", palettized_bmp(8, grey_palette(), all_five)},
      {"only index 255", palettized_bmp(8, grey_palette(), blocks({}, 255))},
      {"4 bits, the raster's own colours", palettized_bmp(4, own_colours, ring)},
      {"8 bits, indexes beyond a palette of three entries", palettized_bmp(8, short_palette, blocks({1, 2, 6, 0}, 9))},
      {"2 bits, odd width", palettized_bmp(2, four, odd)},
      {"8 bits, rows stored top row first", palettized_bmp(8, grey_palette(), contour_page(23, 17, 6, 250), true)},
      {"8 bits, many layers", palettized_bmp(8, grey_palette(), contour_page(160, 120, 40, 254))},
      {"4 bits, many layers", palettized_bmp(4, own_colours, contour_page(97, 61, 16, 15))},
      {"8-bit run lengths", rle8_bmp()},
      {"1 bit", Bmp{.width = 9, .height = 3, .bits = 1, .colors_used = 2, .palette = {0, 0xffffff},
                    .pixels = pack_rows(1, {{0, 0, 1, 1, 0, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 1, 0, 0, 1},
                                            {1, 1, 1, 1, 1, 1, 0, 0, 1}})}
                    .encode()},
      {"24 bits", Bmp{.width = 2, .height = 2, .bits = 24, .pixels = raster_bytes::bytes({0, 0, 0, 255, 255, 255, 0, 0,
                                                                                           9, 9, 9, 0, 0, 0, 0, 0})}
                      .encode()},
      {"raw grey map", "P5\n6 4\n255\n" + std::string(10, '\0') + std::string(6, '\xff') + std::string(8, '\x10')},
      {"plain bitmap, all white", "P1\n4 2\n0000 0000\n"},
      {"truncated", truncated},
      {"not a raster", "GIF89a"},
      {"inverted input", palettized_bmp(8, grey_palette(), blocks({0, 3, 7}, 255)), true},
  };
}

// What one run gave: its outcome and every byte the writer put in the file.
struct Written {
  TracingOutcome outcome;
  std::string bytes;
};

using Run = TracingOutcome (*)(FILE*, FILE*, const WriterEntry&);

// Runs one writer from its start to its end on one raster with either run. Settings are reset
// first, so neither run can inherit anything from the one before it.
Written write_with(Run run, const WriterEntry& writer, const Raster& raster, int color_mode) {
  reset_render_settings();
  PotraceParamPtr params(potrace_param_default());
  render_settings.trace_params = params.get();
  render_settings.writer = &writer;
  render_settings.color_mode = color_mode;
  // The same output path in both runs, so nothing a writer derives from it can differ.
  render_settings.output_path = "layers.out";
  render_settings.invert_input = raster.inverted;
  test_support::FilePtr in = raster_bytes::stream_of(raster.bytes);
  test_support::FilePtr out(std::tmpfile());
  Written written;
  if (writer.init) {
    // init and term wrap the run as they would a real conversion; init must succeed for the bytes
    // to mean anything.
    EXPECT_EQ(writer.init(out.get()), 0);
  }
  written.outcome = run(out.get(), in.get(), writer);
  // Both runs must leave the global table empty, whether they succeeded or failed.
  EXPECT_TRUE(layer_table.all_empty());
  if (writer.term) writer.term(out.get());
  // `params` is destroyed on return, so the global settings must not keep its pointer.
  render_settings.trace_params = nullptr;
  std::fflush(out.get());
  // After the flush, the position is the file's size; the file is then read back from its start.
  const long size = std::ftell(out.get());
  written.bytes.resize(static_cast<size_t>(size));
  std::rewind(out.get());
  EXPECT_EQ(std::fread(written.bytes.data(), 1, written.bytes.size(), out.get()), written.bytes.size());
  return written;
}

// Compares every raster with every writer in the registry, which ends at the entry without a name.
// The plain run gives the expected bytes.
TEST(ColorLayerEquivalence, EveryWriterGetsTheBytesOfTheRunWrittenPlainly) {
  for (const Raster& raster : rasters()) {
    for (const WriterEntry* writer = writer_registry; writer->name; ++writer) {
      // The mode only reaches the writers through the render settings.
      for (const int color_mode : {1, 2}) {
        SCOPED_TRACE(std::string(raster.name) + ", " + writer->name + ", mode " + std::to_string(color_mode));
        const Written expected = write_with(run_color_layers_reference, *writer, raster, color_mode);
        const Written actual = write_with(run_color_layers, *writer, raster, color_mode);
        EXPECT_EQ(actual.outcome.pages, expected.outcome.pages);
        EXPECT_EQ(actual.outcome.failed, expected.outcome.failed);
        EXPECT_EQ(actual.outcome.reason, expected.outcome.reason);
        // Comparing with == makes a failure print only the two sizes, not both files.
        EXPECT_TRUE(actual.bytes == expected.bytes) << actual.bytes.size() << " bytes against " << expected.bytes.size();
      }
    }
  }
}

}  // namespace
