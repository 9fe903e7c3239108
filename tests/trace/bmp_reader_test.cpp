/*
 * Feeds BMP files built by raster_bytes::Bmp to the reader through read_bytes, then compares the
 * returned code, the rows drawn top first ('#' black, '.' white) and the message in
 * last_read_error. Code 0 is a complete image, 1 an image that ends early and keeps the rows read
 * so far, -2 a malformed file with a message, and -1 an allocation failure with errno ENOMEM. The
 * case tables cover the uncompressed depths, truncation, malformed headers, bit masks and both
 * run-length encodings. Further tests cover every prefix of one file and reading with a
 * PaletteSelection, which keeps only the pixels of one index and reports that entry's colour.
 */
#include "trace/bmp_reader.h"

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster_bytes.h"
#include "support/case_name.h"

namespace {

using raster_bytes::Bmp;
using raster_bytes::bytes;
using raster_bytes::le;
using raster_bytes::pack_rows;
using raster_bytes::read_bytes;

// Index 0 black, index 1 white.
const std::vector<std::uint32_t> kBlackWhite = {0x000000, 0xffffff};

// Palette values of a picture (top row first) in file order, bottom row first.
std::vector<std::vector<int>> bottom_up(const std::vector<std::string>& top_first, int black, int white) {
  // Reverses the rows because a file with positive height stores the bottom row first.
  std::vector<std::vector<int>> rows;
  for (auto it = top_first.rbegin(); it != top_first.rend(); ++it) {
    std::vector<int> row;
    for (char c : *it) row.push_back(c == '#' ? black : white);
    rows.push_back(row);
  }
  return rows;
}

// Drops the last n bytes, used to end a file early.
std::string cut(const std::string& s, std::size_t n) { return s.substr(0, s.size() - n); }

std::string pixels32(std::initializer_list<std::uint32_t> values) {
  std::string out;
  // Each value becomes 4 little-endian bytes.
  for (std::uint32_t v : values) out += le(v, 4);
  return out;
}

// 16 entries: 0 black, 1 white, the rest alternating.
std::vector<std::uint32_t> sixteen_colours() {
  std::vector<std::uint32_t> palette;
  // Even indexes are black and odd ones white, so a 4-bit index reads black exactly when it is
  // even.
  for (int i = 0; i < 16; ++i) palette.push_back(i % 2 ? 0xffffff : 0x000000);
  return palette;
}

struct BmpCase {
  const char* name;
  std::string content;
  int code;
  std::vector<std::string> rows;  // top row first
  const char* error = "";
  // A bottom-up file gives positive dy and a top-down file (negative height) negative dy.
  int dy_sign = 0;  // 1 or -1 when the row order is the point of the case
};

// Makes gtest print only the case name instead of the file bytes.
void PrintTo(const BmpCase& c, std::ostream* os) { *os << c.name; }

class BmpBody : public testing::TestWithParam<BmpCase> {};

TEST_P(BmpBody, ReadsPixelsRowsAndCodes) {
  const BmpCase& c = GetParam();
  const raster_bytes::Outcome outcome = read_bytes(c.content);
  EXPECT_EQ(outcome.code, c.code);
  EXPECT_EQ(outcome.rows, c.rows);
  EXPECT_EQ(outcome.error, c.error);
  if (c.dy_sign != 0) {
    ASSERT_TRUE(outcome.bitmap);
    EXPECT_EQ(outcome.bitmap->dy > 0 ? 1 : -1, c.dy_sign);
  }
}

const std::vector<std::string> kPrepared = {"#........#", ".########.", "#.#.#.#.#."};

std::vector<BmpCase> uncompressed_cases() {
  // The 0xa5 alignment noise and the black pad bits leave the rows unchanged, so bytes past the
  // width are not read as pixels. With both entries the same grey, index 1 reads black and index 0
  // white. With colors_used 1, index 1 lies beyond the entries and reads white, as does index 5
  // when colors_used is 2. A 12-byte core header ignores data_offset 9999 and reads the pixels
  // right after the palette.
  return {
      // Pad bits of each row are 0 (black) and the alignment bytes are noise.
      {"prepared_black_white",
       Bmp{.width = 10, .height = 3, .colors_used = 2, .palette = kBlackWhite,
           .pixels = pack_rows(1, bottom_up(kPrepared, 0, 1), 0xa5)}
           .encode(),
       0, kPrepared, "", 1},
      {"one_bit_white_black_palette",
       Bmp{.width = 2, .height = 2, .palette = {0xffffff, 0x000000}, .pixels = pack_rows(1, {{1, 0}, {0, 1}})}
           .encode(),
       0, {".#", "#."}},
      {"one_bit_equal_entries_make_one_black",
       Bmp{.width = 2, .height = 1, .palette = {0x808080, 0x808080}, .pixels = pack_rows(1, {{1, 0}})}.encode(), 0,
       {"#."}},
      {"one_bit_single_black_entry",
       Bmp{.width = 2, .height = 1, .colors_used = 1, .palette = {0x000000}, .pixels = pack_rows(1, {{0, 1}})}
           .encode(),
       0, {"#."}},
      {"one_bit_core_header",
       Bmp{.header_size = 12, .width = 9, .height = 1, .palette = {0x000000, 0xffffff},
           .pixels = pack_rows(1, {{0, 1, 1, 1, 1, 1, 1, 1, 0}})}
           .encode(),
       0, {"#.......#"}},
      {"two_bits",
       Bmp{.width = 4, .bits = 2, .palette = {0, 0xffffff, 0, 0xffffff}, .pixels = pack_rows(2, {{0, 1, 2, 3}})}
           .encode(),
       0, {"#.#."}},
      {"three_bits_pack_across_bytes",
       Bmp{.width = 6, .bits = 3, .palette = {0, 0xffffff, 0, 0xffffff, 0, 0xffffff, 0, 0xffffff},
           .pixels = pack_rows(3, {{0, 1, 2, 3, 7, 6}})}
           .encode(),
       0, {"#.#..#"}},
      {"four_bits_core_header_ignores_data_offset",
       Bmp{.header_size = 12, .width = 3, .bits = 4, .palette = sixteen_colours(),
           .pixels = pack_rows(4, {{0, 15, 2}}), .data_offset = 9999}
           .encode(),
       0, {"#.#"}},
      {"eight_bits_index_beyond_colours_used_is_white",
       Bmp{.width = 3, .bits = 8, .colors_used = 2, .palette = {0, 0}, .pixels = pack_rows(8, {{0, 1, 5}})}.encode(),
       0, {"##."}},
      {"data_offset_skips_a_gap",
       Bmp{.width = 2, .bits = 8, .colors_used = 2, .palette = kBlackWhite, .gap = "P7#x",
           .pixels = pack_rows(8, {{1, 0}})}
           .encode(),
       0, {".#"}},
      {"data_offset_inside_the_header_is_passed_over",
       Bmp{.width = 2, .bits = 8, .colors_used = 2, .palette = kBlackWhite, .pixels = pack_rows(8, {{1, 0}}),
           .data_offset = 10}
           .encode(),
       0, {".#"}},
      {"twenty_four_bits_bound_is_black",
       Bmp{.width = 2, .bits = 24, .pixels = le(0x7f7f80, 3) + le(0x807f80, 3) + bytes({0, 0})}.encode(), 0,
       {"#."}},
      {"thirty_two_bits_ignore_the_fourth_byte",
       Bmp{.width = 2, .bits = 32, .pixels = pixels32({0xff000000, 0x00807f80})}.encode(), 0, {"#."}},
      {"top_down_rows_come_top_first",
       Bmp{.width = 2, .height = -3, .bits = 24,
           .pixels = le(0, 3) + le(0xffffff, 3) + bytes({0, 0}) + le(0xffffffffffff, 6) + bytes({0, 0}) +
                     le(0xffffff, 3) + le(0, 3) + bytes({0, 0})}
           .encode(),
       0, {"#.", "..", ".#"}, "", -1},
      {"width_zero", Bmp{.width = 0, .height = 3, .palette = kBlackWhite}.encode(), 0, {"", "", ""}},
      {"height_zero", Bmp{.width = 5, .height = 0, .palette = kBlackWhite}.encode(), 0, {}},
  };
}

// In 24-bit colour, pixels 0x7f7f80 and 0x807f80 differ by one step in one channel and fall on
// either side of the 0.5 threshold. In 32-bit colour, the fourth byte 0xff leaves a zero pixel
// black.
std::vector<BmpCase> truncated_cases() {
  // Width 5 at 3 bytes a pixel is 15 bytes plus 1 alignment byte, so 2 rows take 32 bytes.
  const std::string five_wide =
      Bmp{.width = 5, .height = 2, .bits = 24, .pixels = std::string(32, '\0')}.encode();
  const std::string eight_bits =
      Bmp{.width = 2, .height = 5, .bits = 8, .colors_used = 2, .palette = kBlackWhite,
          .pixels = pack_rows(8, std::vector<std::vector<int>>(5, {0, 0}))}
          .encode();
  // With 2 bytes cut, the last pixel is incomplete and reads white, giving "####.". With 7 bytes
  // cut from the 8-bit file (4 bytes a row), the fifth row and three bytes of the fourth are gone,
  // leaving four rows, the top one "#.".
  return {
      // 15 pixel bytes and one alignment byte per row.
      {"ends_before_the_last_alignment_byte", cut(five_wide, 1), -2, {}, "invalid bmp file"},
      {"ends_inside_the_last_row", cut(five_wide, 2), 1, {"####.", "#####"}},
      {"ends_in_the_fourth_row", cut(eight_bits, 7), 1, {"#.", "##", "##", "##"}},
  };
}

std::vector<BmpCase> malformed_cases() {
  const std::string masked = pixels32({0});
  // These are refused: bit masks with a 40-byte header, a zero mask, 16-bit data with or without
  // masks, two planes, a 50-byte header, width -1, an INT_MIN height, compression 4, 33 bits, and
  // 4-bit run-length coding on 8-bit data. A file that ends in the header (30 bytes) or in the
  // palette (58 bytes) fails the same way, as does colors_used 0xffffffff, which gives -2 rather
  // than an allocation failure.
  return {
      {"header_40_with_bit_masks", Bmp{.width = 1, .bits = 32, .compression = 3, .pixels = masked}.encode(), -2, {},
       "invalid bmp file"},
      {"zero_mask",
       Bmp{.header_size = 108, .width = 1, .bits = 32, .compression = 3, .masks = {0xff0000, 0, 0xff},
           .pixels = masked}
           .encode(),
       -2, {}, "invalid bmp file"},
      {"sixteen_bits", Bmp{.width = 1, .bits = 16, .pixels = le(0, 4)}.encode(), -2, {},
       "cannot handle bmp 16-bit coding"},
      {"sixteen_bits_with_masks",
       Bmp{.header_size = 108, .width = 1, .bits = 16, .compression = 3, .pixels = le(0, 4)}.encode(), -2, {},
       "invalid bmp file"},
      {"two_planes", Bmp{.width = 1, .planes = 2, .bits = 24, .pixels = le(0, 4)}.encode(), -2, {},
       "cannot handle bmp planes"},
      {"unknown_header_size", Bmp{.header_size = 50, .palette = kBlackWhite, .pixels = le(0, 4)}.encode(), -2, {},
       "invalid bmp file"},
      {"negative_width", Bmp{.width = -1, .palette = kBlackWhite, .pixels = le(0, 4)}.encode(), -2, {},
       "invalid bmp file"},
      {"most_negative_height", Bmp{.height = INT_MIN, .palette = kBlackWhite}.encode(), -2, {}, "invalid bmp file"},
      {"compression_4", Bmp{.bits = 8, .compression = 4, .palette = kBlackWhite}.encode(), -2, {},
       "invalid bmp file"},
      {"bits_33", Bmp{.bits = 33, .pixels = le(0, 8)}.encode(), -2, {}, "invalid bmp file"},
      {"run_length_4_with_8_bits",
       Bmp{.bits = 8, .compression = 2, .colors_used = 2, .palette = kBlackWhite, .pixels = bytes({0, 1})}.encode(),
       -2, {},
       "invalid bmp file"},
      {"ends_in_the_header", Bmp{.width = 1, .palette = kBlackWhite}.encode().substr(0, 30), -2, {},
       "invalid bmp file"},
      {"ends_in_the_palette", Bmp{.width = 1, .palette = kBlackWhite}.encode().substr(0, 58), -2, {},
       "invalid bmp file"},
      {"billions_of_colours_end_in_the_palette",
       Bmp{.bits = 8, .colors_used = 0xffffffff, .palette = kBlackWhite}.encode(), -2, {}, "invalid bmp file"},
  };
}

std::vector<BmpCase> masked_cases() {
  return {
      {"masks_read_by_brightness",
       Bmp{.header_size = 108, .width = 2, .bits = 32, .compression = 3, .pixels = pixels32({0x7f7f80, 0x807f80})}
           .encode(),
       0, {"#."}},
      {"wide_masks_are_not_scaled",
       Bmp{.header_size = 124, .width = 2, .bits = 32, .compression = 3, .masks = {0xffff0000, 0xff00, 0xff},
           .pixels = pixels32({0x01000000, 0x01800000})}
           .encode(),
       0, {"#."}},
  };
}

// Run-length images with palette 0 black, 1 white.
std::string rle8(int width, int height, const std::string& data) {
  // colors_used is 2, so any index of 2 or more reads white.
  return Bmp{.width = width, .height = height, .bits = 8, .compression = 1, .colors_used = 2,
             .palette = kBlackWhite, .pixels = data}
      .encode();
}

std::string rle4(int width, int height, const std::string& data) {
  // Compression 2 is the 4-bit run-length encoding, read with the even-black sixteen-entry
  // palette.
  return Bmp{.width = width, .height = height, .bits = 4, .compression = 2, .palette = sixteen_colours(),
             .pixels = data}
      .encode();
}

// Each file is a series of commands. In a run-length run (count, index) and 0,0 ends a line, 0,1
// ends the bitmap, 0,2,dx,dy moves the position and 0,n starts an absolute run of n values padded
// to an even byte count. For example, in the first case a run of 5 black pixels in a 3-wide 8-bit
// image fills the bottom row and 2 pixels of the next, giving "##." over "###".
std::vector<BmpCase> run_length_cases() {
  // A stream that ends without 0,1 gives code 1 with the rows reached. A delta of 1 right and 1 up
  // places the run at ".##.". An 8-bit absolute run of 3 skips one pad byte. After a 200-pixel
  // delta on a 3-wide line, the next run lands at the start of the row above. Deltas that leave
  // the image, and runs in a zero-width image, draw nothing.
  return {
      {"eight_bit_run_continues_on_the_next_line", rle8(3, 2, bytes({5, 0, 0, 1})), 0, {"##.", "###"}},
      {"four_bit_run_stops_at_the_line_end", rle4(3, 2, bytes({5, 0, 0, 0, 0, 1})), 0, {"...", "###"}},
      {"four_bit_run_alternates_nibbles", rle4(4, 1, bytes({4, 0x01, 0, 1})), 0, {"#.#."}},
      {"delta_moves_right_and_up", rle8(4, 3, bytes({0, 2, 1, 1, 2, 0, 0, 1})), 0, {"....", ".##.", "...."}},
      {"eight_bit_absolute_run_is_padded", rle8(4, 1, bytes({0, 3, 0, 1, 0, 5, 0, 1})), 0, {"#.#."}},
      {"four_bit_absolute_run_is_padded", rle4(5, 1, bytes({0, 5, 0x01, 0x01, 0x10, 5, 0, 1})), 0, {"#.#.."}},
      {"index_beyond_colours_used_is_white", rle8(2, 1, bytes({2, 7, 0, 1})), 0, {".."}},
      {"end_of_line_then_end_of_stream", rle8(2, 3, bytes({2, 0, 0, 0, 1, 0})), 1, {"#.", "##"}},
      // The third byte of the run already lies beyond the image; the
      // fourth starts the end-of-bitmap command.
      {"stopped_absolute_run_leaves_bytes_as_commands", rle8(2, 1, bytes({0, 4, 0, 0, 0, 0, 1})), 0, {"##"}},
      {"delta_out_of_range_writes_nothing",
       rle8(4, 2, bytes({0, 2, 200, 200, 5, 0, 0, 3, 0, 0, 0, 0, 0, 2, 255, 255, 9, 0, 0, 1})), 0, {"....", "...."}},
      {"delta_past_the_line_end_wraps_encoded_runs", rle8(3, 2, bytes({0, 2, 200, 0, 2, 0, 0, 1})), 0,
       {"##.", "..."}},
      {"width_zero_run_writes_nothing", rle8(0, 2, bytes({255, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1})), 0, {"", ""}},
      {"four_bit_width_zero", rle4(0, 2, bytes({255, 0, 0, 5, 0, 0, 0, 0, 0, 1})), 0, {"", ""}},
  };
}

// CaseName names each case after its name field, so the test names stay readable.
INSTANTIATE_TEST_SUITE_P(Uncompressed, BmpBody, testing::ValuesIn(uncompressed_cases()), test_support::CaseName());
INSTANTIATE_TEST_SUITE_P(Truncated, BmpBody, testing::ValuesIn(truncated_cases()), test_support::CaseName());
INSTANTIATE_TEST_SUITE_P(Malformed, BmpBody, testing::ValuesIn(malformed_cases()), test_support::CaseName());
INSTANTIATE_TEST_SUITE_P(BitMasks, BmpBody, testing::ValuesIn(masked_cases()), test_support::CaseName());
INSTANTIATE_TEST_SUITE_P(RunLength, BmpBody, testing::ValuesIn(run_length_cases()), test_support::CaseName());

// Without a ceiling, sizes beyond any memory fail as out of memory.
TEST(BmpBody, ImpossibleSizesAreOutOfMemory) {
  // The ceiling is UINT64_MAX while the guard lives, so these sizes fail as -1 with ENOMEM.
  const raster_bytes::RasterLimitGuard no_ceiling(UINT64_MAX);
  // 64 x 2^28 is 2^31 bytes of rows with 64-bit words.
  for (const auto& [w, h] : {std::pair{INT_MAX, 16}, std::pair{64, 1 << 28}}) {
    errno = 0;
    const raster_bytes::Outcome outcome =
        read_bytes(Bmp{.width = w, .height = h, .palette = kBlackWhite, .pixels = le(0, 4)}.encode());
    EXPECT_EQ(outcome.code, -1) << w << "x" << h;
    EXPECT_EQ(errno, ENOMEM);
  }
}

TEST(BmpBody, ClearsTheMessageOfAnEarlierRead) {
  // Another reader's message is left in place, and a successful read must clear it.
  last_read_error = "invalid pgm file";
  test_support::FilePtr in = raster_bytes::stream_of(
      Bmp{.width = 1, .palette = kBlackWhite, .pixels = le(0, 4)}.encode().substr(2));
  BitmapPtr bitmap;
  EXPECT_EQ(read_bmp_body(in.get(), 0.5, &bitmap), 0);
  EXPECT_EQ(last_read_error, "");
}

// Every prefix of a valid file: malformed before the pixels, shortened
// inside a row's pixels, malformed inside its alignment bytes.
TEST(BmpBody, EveryPrefixOfAnUncompressedFile) {
  // stride is the 3 pixel bytes of a row padded to 4.
  const int width = 3, height = 2, stride = 4;
  const std::string file = Bmp{.width = width, .height = height, .bits = 8, .colors_used = 2,
                               .palette = kBlackWhite, .pixels = pack_rows(8, {{0, 1, 0}, {1, 0, 1}})}
                               .encode();
  const int data = static_cast<int>(file.size()) - stride * height;
  for (int length = 2; length <= static_cast<int>(file.size()); ++length) {
    const raster_bytes::Outcome outcome = read_bytes(file.substr(0, length));
    // With r bytes of pixel data present: at r = 5 the file ends in row 1's pixels (code 1, height
    // 2); at r = 3 it ends in row 0's alignment byte (-2); at r = 0 it gives code 1 with height 1.
    const int r = length - data, row = r / stride;
    if (length < data) {
      EXPECT_EQ(outcome.code, -2) << length;
    } else if (row >= height) {
      EXPECT_EQ(outcome.code, 0) << length;
    } else if (r % stride < width) {
      EXPECT_EQ(outcome.code, 1) << length;
      ASSERT_TRUE(outcome.bitmap);
      EXPECT_EQ(outcome.bitmap->h, row + 1) << length;
    } else {
      EXPECT_EQ(outcome.code, -2) << length;
    }
  }
}

struct IndexCase {
  int index;
  std::vector<std::string> rows;
  int layer_color;
};

class IndexedBody : public testing::TestWithParam<IndexCase> {};

// A layer_color that must survive when the selected index gives no colour.
constexpr int kPreset = 0x0abcdef;

// Palette of 16 entries, entry i grey i * 0x101010 except entry 5.
std::string indexed_file(int bits) {
  std::vector<std::uint32_t> palette;
  // Entry 5 is 0x123456 and every other entry i is grey i * 0x101010, so entry 0 is black.
  for (std::uint32_t i = 0; i < 16; ++i) palette.push_back(i == 5 ? 0x123456 : i * 0x101010);
  // The 8-bit file uses index 200, beyond the 16 entries; the 4-bit file cannot hold 200 and uses
  // 14 instead.
  const std::vector<std::vector<int>> top_first = {{5, 0, bits == 8 ? 200 : 14, 5}, {1, 5, 5, 3}};
  // pack_rows takes the bottom row first.
  return Bmp{.width = 4, .height = 2, .bits = static_cast<std::uint32_t>(bits), .colors_used = 16,
             .palette = palette, .pixels = pack_rows(bits, {top_first[1], top_first[0]})}
      .encode();
}

TEST_P(IndexedBody, SelectsOneIndexAndTakesItsColour) {
  const IndexCase& c = GetParam();
  for (int bits : {4, 8}) {
    PaletteSelection selection{c.index, kPreset};
    // Pixels with the selected index read black and all others white. layer_color becomes that
    // entry's colour only when some pixel uses the index and it lies within the entries read;
    // otherwise kPreset stays.
    const raster_bytes::Outcome outcome = read_bytes(indexed_file(bits), 0.5, &selection);
    ASSERT_EQ(outcome.code, 0);
    // The 4-bit file has no pixel 200, so its rows would differ; only the code is checked for it.
    if (bits == 4 && c.index == 200) continue;
    EXPECT_EQ(outcome.rows, c.rows) << bits;
    EXPECT_EQ(selection.layer_color, c.layer_color) << bits;
  }
}

INSTANTIATE_TEST_SUITE_P(Indexes, IndexedBody,
                         testing::Values(IndexCase{5, {"#..#", ".##."}, 0x123456},
                                         IndexCase{0, {".#..", "...."}, 0x000000},
                                         // In the palette but used by no pixel.
                                         IndexCase{9, {"....", "...."}, kPreset},
                                         // Used by a pixel, beyond the 16 entries read.
                                         IndexCase{200, {"..#.", "...."}, kPreset}),
                         [](const testing::TestParamInfo<IndexCase>& info) {
                           return "index_" + std::to_string(info.param.index);
                         });

TEST(IndexedBody, OtherEncodingsGoByBrightnessAndKeepTheColour) {
  // 1-bit, 24-bit and 8-bit run-length data ignore the selection: they are read by brightness and
  // keep kPreset. The run-length bytes are one black pixel, one white pixel, then end of bitmap.
  const std::string files[] = {
      Bmp{.width = 2, .palette = kBlackWhite, .pixels = pack_rows(1, {{0, 1}})}.encode(),
      Bmp{.width = 2, .bits = 24, .pixels = le(0, 3) + le(0xffffff, 3) + bytes({0, 0})}.encode(),
      rle8(2, 1, bytes({1, 0, 1, 1, 0, 1})),
  };
  for (const std::string& file : files) {
    PaletteSelection selection{1, kPreset};
    const raster_bytes::Outcome outcome = read_bytes(file, 0.5, &selection);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.rows, std::vector<std::string>{"#."});
    EXPECT_EQ(selection.layer_color, kPreset);
  }
}

// Entries beyond the 256 slots are read past and kept nowhere.
TEST(IndexedBody, PalettesOfMoreThan256Entries) {
  // Index 255 is the last of the 256 slots. Entries 256 to 299 are skipped, yet the pixel data
  // after them is still found, both with and without a selection.
  std::vector<std::uint32_t> palette(300, 0xffffff);
  palette[255] = 0x0a0b0c;
  const std::string file = Bmp{.width = 2, .bits = 8, .colors_used = 300, .palette = palette,
                               .pixels = pack_rows(8, {{255, 0}})}
                               .encode();
  PaletteSelection selection{255, kPreset};
  const raster_bytes::Outcome indexed = read_bytes(file, 0.5, &selection);
  EXPECT_EQ(indexed.rows, std::vector<std::string>{"#."});
  EXPECT_EQ(selection.layer_color, 0x0a0b0c);
  EXPECT_EQ(read_bytes(file).rows, std::vector<std::string>{"#."});
}

}  // namespace
