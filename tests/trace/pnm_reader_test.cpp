/*
 * Tests the PNM reader by passing byte strings through read_bytes and comparing the returned code,
 * the picture rows and the error text. Code 0 is a full read, and 1 means the stream ended early:
 * rows up to the break come back and their missing pixels are white. Code -2 is a malformed header
 * with a message, and -1 an allocation failure. Further tests check how raw bitmap rows are packed
 * into words, how sizes beyond any memory are handled with the pixel ceiling lifted, and how
 * read_decimal tokenizes its input.
 */
#include "trace/pnm_reader.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster_bytes.h"
#include "support/case_name.h"

namespace {

using raster_bytes::bytes;
using raster_bytes::read_bytes;

struct PnmCase {
  const char* name;
  std::string content;
  int code;
  std::vector<std::string> rows;  // top row first
  // The default matches a successful read, since read_once clears last_read_error before every
  // call.
  const char* error = "";
};

void PrintTo(const PnmCase& c, std::ostream* os) { *os << c.name; }

class PnmBody : public testing::TestWithParam<PnmCase> {};

TEST_P(PnmBody, ReadsPixelsRowsAndCodes) {
  const PnmCase& c = GetParam();
  const raster_bytes::Outcome outcome = read_bytes(c.content);
  EXPECT_EQ(outcome.code, c.code);
  EXPECT_EQ(outcome.rows, c.rows);
  EXPECT_EQ(outcome.error, c.error);
  // Row order can only be seen with at least two non-empty rows.
  if (outcome.bitmap && outcome.bitmap->h >= 2 && outcome.bitmap->w > 0) {
    EXPECT_LT(outcome.bitmap->dy, 0) << "rows come top first and are delivered flipped";
  }
}

const std::vector<std::string> kCross = {"#..#", ".##."};

// Grey and colour samples at or below half of maxval are black. For example, 5 of 10 and 127 of
// 254 are black, and two-byte 500 of 1000 is black while 501 is not. For colour, one channel is
// enough to tip the result: (127, 127, 128) is black and (128, 127, 128) is white. With maxval
// 300, samples take two bytes, so 1, 255 reads as 511 and is white. The ten-wide raw bitmap pads
// each row to two bytes.
INSTANTIATE_TEST_SUITE_P(
    Formats, PnmBody,
    testing::Values(
        PnmCase{"plain_bitmap", "P1\n4 2\n1 0 0 1\n0 1 1 0\n", 0, kCross},
        PnmCase{"plain_bitmap_comment_and_no_separators", "P1\n# drawn by hand\n4 2\n10010110", 0, kCross},
        PnmCase{"plain_bitmap_skips_other_characters", "P1 4#w\n2 1x0 2 0 1 # 1111\n0110", 0, kCross},
        PnmCase{"plain_grey_above_maxval_is_white", "P2 3 1 10 0 11 5", 0, {"#.#"}},
        PnmCase{"plain_grey_bound_is_black", "P2 2 1 254 127 128", 0, {"#."}},
        PnmCase{"plain_grey_black_level_is_per_maxval", "P2 2 1 1 0 1", 0, {"#."}},
        PnmCase{"plain_colour_bound_is_black", "P3 2 1 255 127 127 128 128 127 128", 0, {"#."}},
        PnmCase{"raw_grey_one_byte", "P5 3 1 255\n" + bytes({127, 128, 0}), 0, {"#.#"}},
        PnmCase{"raw_grey_two_bytes_most_significant_first", "P5 2 1 65535\n" + bytes({0x7f, 0xff, 0x80, 0x00}),
                0, {"#."}},
        PnmCase{"raw_colour", "P6 2 1 255\n" + bytes({127, 127, 128, 128, 127, 128}), 0, {"#."}},
        PnmCase{"raw_colour_two_bytes", "P6 2 1 1000\n" + bytes({1, 244, 1, 244, 1, 244, 1, 244, 1, 245, 1, 244}),
                0, {"#."}},
        PnmCase{"raw_bitmap_ten_wide", "P4 10 2\n" + bytes({0x80, 0x7f, 0xff, 0xc0}), 0,
                {"#........#", "##########"}},
        PnmCase{"huge_grey_values_stay_white", "P3 1 1 2147483647 2147483647 99999999999 2147483647", 0, {"."}},
        PnmCase{"width_zero", "P1 0 3", 0, {"", "", ""}},
        PnmCase{"height_zero", "P4 8 0\n", 0, {}},
        // The stream ends in the fourth row: four rows, the rest of it white.
        PnmCase{"plain_bitmap_ends_in_fourth_row", "P1 3 5 111 101 111 1", 1, {"###", "#.#", "###", "#.."}},
        PnmCase{"raw_bitmap_ends_in_fourth_row", "P4 3 5\n" + bytes({0xe0, 0xa0, 0xe0}), 1,
                {"###", "#.#", "###", "..."}},
        PnmCase{"raw_grey_ends_in_fourth_row", "P5 1 6 300\n" + bytes({0, 0, 1, 255, 0, 0, 0}), 1,
                {"#", ".", "#", "."}},
        PnmCase{"plain_colour_ends_inside_a_pixel", "P3 1 2 9 0 0 0 0 0", 1, {"#", "."}},
        PnmCase{"plain_grey_maxval_zero", "P2 1 1 0 0", -2, {}, "invalid pgm file"},
        PnmCase{"raw_grey_maxval_zero", "P5 1 1 0\n", -2, {}, "invalid pgm file"},
        PnmCase{"plain_bitmap_without_height", "P1 4", -2, {}, "invalid pbm file"},
        PnmCase{"raw_bitmap_ends_after_height", "P4 1 1", -2, {}, "invalid pbm file"},
        PnmCase{"plain_colour_without_maxval", "P3 2 2 ", -2, {}, "invalid ppm file"},
        PnmCase{"raw_colour_ends_after_maxval", "P6 1 1 255", -2, {}, "invalid ppm file"}),
    test_support::CaseName());

TEST(PnmBody, RawBitmapCopiesWholeBytesIntoSpareBits) {
  const raster_bytes::Outcome outcome = read_bytes("P4 10 1\n" + bytes({0xa5, 0xff}));
  ASSERT_EQ(outcome.code, 0);
  // 0xa5 0xff gives the bits 10100101 11111111, and the first ten are shown. The six bits past the
  // width are still stored, in the top 16 bits of the word.
  EXPECT_EQ(outcome.rows, std::vector<std::string>{"#.#..#.###"});
  EXPECT_EQ(outcome.bitmap->map[0], potrace_word{0xa5ff} << (kWordBits - 16));
}

TEST(PnmBody, RawBitmapRowsSpanSeveralWords) {
  std::string row(9, '\0');
  row[0] = static_cast<char>(0x80);
  row[8] = static_cast<char>(0x80);
  // 72 pixels take 9 bytes. The set bits are pixels 0 and 64, and with dy of 2 words they lie in
  // different words.
  const raster_bytes::Outcome outcome = read_bytes("P4 72 1\n" + row);
  ASSERT_EQ(outcome.code, 0);
  ASSERT_EQ(outcome.bitmap->dy, 2);
  EXPECT_EQ(outcome.rows[0], "#" + std::string(63, '.') + "#" + std::string(7, '.'));
}

// Without a ceiling, sizes beyond any memory fail as out of memory.
TEST(PnmBody, ImpossibleSizesAreOutOfMemory) {
  // With no ceiling, the size check lets these through, so failure can only come from allocation;
  // the guard restores the default afterwards.
  const raster_bytes::RasterLimitGuard no_ceiling(UINT64_MAX);
  for (const char* content : {"P4 99999999999 99999999999\n", "P1 2147483647 16 1", "P2 16 2147483647 1 0"}) {
    // errno is cleared so that an ENOMEM seen afterwards must come from this read.
    errno = 0;
    const raster_bytes::Outcome outcome = read_bytes(content);
    EXPECT_EQ(outcome.code, -1) << content;
    EXPECT_EQ(errno, ENOMEM) << content;
    EXPECT_FALSE(outcome.bitmap) << content;
  }
}

TEST(ReadDecimal, SkipsCommentsAndNonDigitsAndPushesBackTheNext) {
  // The leading "# 12" line is skipped as a comment, the minus sign is skipped as a non-digit
  // giving 7, "x" is skipped, and "# 5" runs to the newline as another comment.
  test_support::FilePtr in = raster_bytes::stream_of("# 12\n-7x# 5\n 42;9");
  EXPECT_EQ(read_decimal(in.get()), 7);
  EXPECT_EQ(read_decimal(in.get()), 42);
  EXPECT_EQ(std::fgetc(in.get()), ';');
  EXPECT_EQ(read_decimal(in.get()), 9);
  // At end of stream with no digits left, the result is -1.
  EXPECT_EQ(read_decimal(in.get()), -1);
}

}  // namespace
