/*
 * Tests the bitmap block helpers: new_bitmap's row width in words and its refusals, flip_bitmap
 * turning dy negative so that row 0 becomes the block's last row, resize_bitmap keeping the rows
 * at the start of the block and adding white rows, and invert_bitmap flipping every bit of each
 * word, spare bits included.
 */
#include "trace/bitmap.h"

#include <cerrno>
#include <climits>

#include <gtest/gtest.h>

namespace {

struct SizeCase {
  int w;
  int h;
  int dy;  // expected words per row; -1: refused
  // The errno expected when the size is refused; 0 otherwise.
  int error;
};

class NewBitmap : public testing::TestWithParam<SizeCase> {};

TEST_P(NewBitmap, SizesRowsOrRefuses) {
  const SizeCase& c = GetParam();
  // Cleared first so that a value left by an earlier call cannot satisfy the check.
  errno = 0;
  BitmapPtr b = new_bitmap(c.w, c.h);
  if (c.dy < 0) {
    EXPECT_FALSE(b);
    EXPECT_EQ(errno, c.error);
    return;
  }
  ASSERT_TRUE(b);
  EXPECT_EQ(b->w, c.w);
  EXPECT_EQ(b->h, c.h);
  EXPECT_EQ(b->dy, c.dy);
  for (int y = 0; y < b->h; ++y)
    for (int i = 0; i < b->dy; ++i) EXPECT_EQ(bitmap_row(*b, y)[i], 0u) << "blocks start white";
}

// The dy values assume 64-bit words: width 65 needs 2 words and width 129 needs 3, and width 7
// keeps dy 1 even at height 0. 64 x 2^28 is one word per row times 2^28 rows times 8 bytes, i.e.
// 2^31 bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, NewBitmap,
                         testing::Values(SizeCase{0, 0, 0, 0}, SizeCase{0, 7, 0, 0}, SizeCase{7, 0, 1, 0},
                                         SizeCase{1, 1, 1, 0}, SizeCase{64, 2, 1, 0}, SizeCase{65, 3, 2, 0},
                                         SizeCase{129, 1, 3, 0},
                                         // 2^31 bytes: one more than a signed 32-bit count holds.
                                         SizeCase{64, 1 << 28, -1, ENOMEM}, SizeCase{INT_MAX, 16, -1, ENOMEM},
                                         SizeCase{INT_MAX, INT_MAX, -1, ENOMEM}, SizeCase{-1, 1, -1, EINVAL},
                                         SizeCase{1, -1, -1, EINVAL}),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                           // Negative sizes are spelled "minus1", since gtest takes no '-' in a
                           // name.
                           const auto number = [](int n) { return n < 0 ? "minus" + std::to_string(-n) : std::to_string(n); };
                           return "w" + number(info.param.w) + "_h" + number(info.param.h);
                         });

TEST(FlipBitmap, MovesRowZeroToTheLastRowOfTheBlock) {
  for (int h : {1, 2, 5}) {
    BitmapPtr b = new_bitmap(70, h);
    set_bitmap_pixel(*b, 69, 0);
    flip_bitmap(b.get());
    // Width 70 needs 2 words. Flipping makes dy -2 once there are two or more rows, while a single
    // row keeps +2.
    EXPECT_EQ(b->dy, h >= 2 ? -2 : 2) << h;
    EXPECT_TRUE(bitmap_pixel(*b, 69, h - 1)) << h;
    flip_bitmap(b.get());
    EXPECT_TRUE(bitmap_pixel(*b, 69, 0)) << h;
  }
}

// Row y holds y + 1 in its first word, so the surviving values show which rows were kept.
TEST(ResizeBitmap, KeepsTheRowsAtTheStartOfTheBlockInEitherOrientation) {
  for (bool flipped : {false, true}) {
    BitmapPtr b = new_bitmap(3, 5);
    for (int y = 0; y < 5; ++y) bitmap_row(*b, y)[0] = static_cast<potrace_word>(y + 1);
    if (flipped) flip_bitmap(b.get());
    ASSERT_EQ(resize_bitmap(b.get(), 2), 0);
    ASSERT_EQ(b->h, 2);
    EXPECT_EQ(b->dy < 0, flipped);
    // Flipped, the block starts with rows 4 and 3, which become rows 1 and 0.
    EXPECT_EQ(bitmap_row(*b, 0)[0], flipped ? 2u : 1u);
    EXPECT_EQ(bitmap_row(*b, 1)[0], flipped ? 1u : 2u);
  }
}

TEST(ResizeBitmap, GrowsWithWhiteRowsAndRefusesImpossibleSizes) {
  BitmapPtr b = new_bitmap(64, 2);
  bitmap_row(*b, 1)[0] = ~potrace_word{0};
  ASSERT_EQ(resize_bitmap(b.get(), 4), 0);
  EXPECT_EQ(bitmap_row(*b, 1)[0], ~potrace_word{0});
  EXPECT_EQ(bitmap_row(*b, 3)[0], 0u);
  errno = 0;
  // 2^28 rows of one word is refused with ENOMEM, and the height stays at 4.
  EXPECT_EQ(resize_bitmap(b.get(), 1 << 28), 1);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(b->h, 4);
  ASSERT_EQ(resize_bitmap(b.get(), 0), 0);
  EXPECT_EQ(b->h, 0);
}

TEST(InvertBitmap, InvertsSpareBitsToo) {
  BitmapPtr b = new_bitmap(10, 3);
  flip_bitmap(b.get());
  set_bitmap_pixel(*b, 0, 1);
  invert_bitmap(b.get());
  for (int y = 0; y < 3; ++y) {
    // After the flip and setting pixel (0,1), inverting leaves row 1 with every bit but the top
    // one set, while rows 0 and 2 are all ones, including the 54 spare bits past width 10.
    const potrace_word expected = y == 1 ? ~(potrace_word{1} << (kWordBits - 1)) : ~potrace_word{0};
    EXPECT_EQ(bitmap_row(*b, y)[0], expected) << y;
  }
}

}  // namespace
