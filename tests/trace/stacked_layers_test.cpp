// Stacked layers over small index rasters: the paint orders, the shape of
// each layer (its own pixels and those of every later layer), and the run
// that traces them and hands them to the writer in paint order.
#include "trace/stacked_layers.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "trace/layer_table.h"
#include "trace/path_list.h"
#include "trace/render_settings.h"
#include "trace/stacked_layer_run.h"
#include "trace/writer_entry.h"

namespace {

// Rows as text from the top down, one digit (index) per pixel, '.' for 255.
struct Fixture {
  // The raster built from this vector points into its buffer, so a Fixture stays usable only when
  // it is moved, as from_rows returns it, and not copied.
  std::vector<uint8_t> pixels;
  IndexRaster raster;
};

// Precondition: there is at least one row, and each row is as wide as the first. Text rows run
// top-down but the raster is stored bottom-up. For rows {"01", "2."}, pixels hold 2, 255 for y 0
// and then 0, 1 for y 1.
Fixture from_rows(const std::vector<std::string>& top_down) {
  Fixture f;
  const int h = static_cast<int>(top_down.size());
  const int w = static_cast<int>(top_down[0].size());
  f.pixels.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const char c = top_down[h - 1 - y][x];
      // '.' gives 255 and any other character gives its offset from '0', so only digits give
      // indexes 0 to 9.
      f.pixels[y * w + x] = c == '.' ? 255 : static_cast<uint8_t>(c - '0');
    }
  }
  f.raster = IndexRaster{f.pixels.data(), w, h};
  return f;
}

// Luminance weighs red, green and blue 299, 587 and 114, as the notes below show. White 0xffffff
// scores 1000 x 255 and sorts first, then 0xc8c8c8 at 1000 x 200, then green, the two reds, blue
// and black. The equal reds 7 and 9 keep ascending index order.
TEST(StackingOrder, LightToDarkByLuminanceTiesByIndexPageColourLeftOut) {
  IndexCounts counts{};
  std::array<int, 256> colors{};
  // Any nonzero count makes an index take part; the size of the count plays no part in the order.
  const auto use = [&](int index, int color) {
    counts[index] = 1;
    colors[index] = color;
  };
  use(0, 0x000000);
  use(3, 0x0000ff);    // luminance 114 x 255
  use(4, 0x00ff00);    // 587 x 255
  use(7, 0xff0000);    // 299 x 255
  use(9, 0xff0000);    // same as 7: after it
  use(200, 0xc8c8c8);
  use(255, 0xffffff);
  colors[12] = 0x808080;  // no pixels: no layer
  EXPECT_EQ(light_to_dark_order(counts, colors), (std::vector<int>{255, 200, 4, 7, 9, 3, 0}));
  // The optional third argument is the page colour: an index of exactly that colour gets no layer,
  // so 255 drops out.
  EXPECT_EQ(light_to_dark_order(counts, colors, 0xffffff), (std::vector<int>{200, 4, 7, 9, 3, 0}));
}

// Each level's colour has equal red, green and blue, so luminance rises with the level and the
// order is the levels descending. Level 255 is white, matches the page colour and is left out; the
// differing counts change nothing.
TEST(StackingOrder, GreyLevelsRunFromLightToDark) {
  IndexCounts counts{};
  std::array<int, 256> grey{};
  for (int level = 0; level < 256; ++level) grey[level] = level * 0x010101;
  for (const int level : {0, 3, 200, 254, 255}) counts[level] = 10 + level;
  EXPECT_EQ(light_to_dark_order(counts, grey, 0xffffff), (std::vector<int>{254, 200, 3, 0}));
}

// Whether the pixel at (x, y) lies within `reach` (a square) of a pixel of
// paint position `position`.
bool near_position(const Fixture& f, const LayerRanks& ranks, int x, int y, int position, int reach) {
  // Reference for layer_bitmap: the square of side 2 x reach + 1 around (x, y), clipped at the
  // raster's edges, so reach 1 tests up to nine pixels.
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= f.raster.width || ny >= f.raster.height) continue;
      if (ranks[f.pixels[ny * f.raster.width + nx]] == position) return true;
    }
  }
  return false;
}

TEST(LayerBitmap, OwnPixelsAndLaterPixelsWithinReach) {
  const Fixture f = from_rows({
      "00000000000000000000",
      "01111000222222222220",
      "01331000222222222220",
      "01111000222233322220",
      "00000000222233322220",
      "00000000222222222220",
      "0000000000000000....",
      "0000000000000000.5..",
  });
  // The first order leaves 5 unpainted and the last leaves 2, 3 and 5 unpainted. '.' (255) is in
  // no order, so pixels of rank kNotPainted are checked never to enter any layer.
  for (const std::vector<int>& order : {std::vector<int>{0, 1, 2, 3}, std::vector<int>{3, 2, 1, 0, 5}, std::vector<int>{1, 0}}) {
    // ranks_of maps each index to its position in the order, and gives kNotPainted to indexes not
    // in it.
    const LayerRanks ranks = ranks_of(order);
    for (const int reach : {0, 1, 2, kEveryLaterPixel}) {
      for (int position = 0; position < static_cast<int>(order.size()); ++position) {
        SCOPED_TRACE(testing::Message() << "order starting " << order[0] << " position " << position << " reach " << reach);
        const BitmapPtr bitmap = layer_bitmap(f.raster, ranks, position, reach);
        ASSERT_TRUE(bitmap);
        for (int y = 0; y < f.raster.height; ++y) {
          for (int x = 0; x < f.raster.width; ++x) {
            const int rank = ranks[f.pixels[y * f.raster.width + x]];
            // A later layer (higher rank) is painted over this one. Its pixels join this layer
            // when they lie within reach of this layer's own pixels, or everywhere with
            // kEveryLaterPixel.
            const bool later = rank != kNotPainted && rank > position &&
                               (reach == kEveryLaterPixel || near_position(f, ranks, x, y, position, reach));
            ASSERT_EQ(bitmap_pixel(*bitmap, x, y), rank == position || later) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(LayerBitmap, ReachCrossesWordBoundaries) {
  // Own pixels on both sides of the 64-pixel word boundary, later pixels
  // everywhere else, in a row 130 wide.
  std::vector<std::string> rows(3, std::string(130, '2'));
  // Pixels 63 and 64 are the last of the first word and the first of the second, and 129 is the
  // last pixel of the row.
  rows[1][63] = '1';
  rows[1][64] = '1';
  rows[1][129] = '1';
  const Fixture f = from_rows(rows);
  const LayerRanks ranks = ranks_of({1, 2});
  // Reach 3 must spread the own bits across both word boundaries and stop at the row's last pixel.
  const BitmapPtr bitmap = layer_bitmap(f.raster, ranks, 0, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 130; ++x) {
      ASSERT_EQ(bitmap_pixel(*bitmap, x, y), near_position(f, ranks, x, y, 0, 3)) << x << "," << y;
    }
  }
  // 130 pixels need three words, and the third holds only pixels 128 and 129, in its top two bits.
  // The mask keeps the lower kWordBits - 2 bits, which must stay zero.
  EXPECT_EQ(bitmap_row(*bitmap, 0)[2] & ~(~potrace_word{0} << (kWordBits - 2)), 0u) << "spare bits stay clear";
}

TEST(LayerBitmap, ShapesNestAndTheTopmostLayerOverEachPixelIsItsOwn) {
  const Fixture f = from_rows({
      "0000000000000",
      "0111111111110",
      "0123333333210",
      "0123444443210",
      "0123333333210",
      "0111111111110",
  });
  std::array<int, 256> colors{};
  // Colours run from 0xcccccc for index 0 down to black for index 4, so the paint order is the
  // indexes ascending.
  for (int index = 0; index < 5; ++index) colors[index] = 0x333333 * (4 - index);
  const std::vector<int> order = light_to_dark_order(count_indexes(f.raster), colors);
  ASSERT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  const LayerRanks ranks = ranks_of(order);
  std::vector<BitmapPtr> shapes;
  for (int position = 0; position < static_cast<int>(order.size()); ++position) {
    // With kEveryLaterPixel each shape holds its own pixels and all darker ones, so shape k
    // contains shape k + 1.
    shapes.push_back(layer_bitmap(f.raster, ranks, position, kEveryLaterPixel));
  }
  for (int y = 0; y < f.raster.height; ++y) {
    for (int x = 0; x < f.raster.width; ++x) {
      int topmost = -1;
      for (size_t k = 0; k < shapes.size(); ++k) {
        if (bitmap_pixel(*shapes[k], x, y)) {
          topmost = static_cast<int>(k);
        } else {
          // Once a shape misses a pixel, no later shape may cover it; this is the nesting.
          for (size_t later = k + 1; later < shapes.size(); ++later) {
            ASSERT_FALSE(bitmap_pixel(*shapes[later], x, y)) << "a later shape reaches outside an earlier one";
          }
        }
      }
      ASSERT_GE(topmost, 0) << "every painted pixel is covered";
      // The last shape covering a pixel is the one painted on top. It must be the pixel's own
      // index, so the stack reproduces the raster.
      EXPECT_EQ(order[topmost], f.pixels[y * f.raster.width + x]);
    }
  }
}

// The run, with a writer that records what its page operation sees.
struct SeenList {
  int color;
  long area;
  bool operator==(const SeenList&) const = default;
};

SeenList seen(const PathList& list) {
  SeenList s{list.layer_color, 0};
  // Paths signed '+' add their area and paths signed '-' subtract it, so a ring's hole counts
  // against it: a 6 x 4 outline around a 2 x 2 hole gives 20.
  for (const potrace_path_t* p = list.first; p; p = p->next) s.area += p->sign == '+' ? p->area : -p->area;
  return s;
}

struct SeenPage {
  SeenList head;
  std::map<int, SeenList> slots;
};
// The page operation is a plain function with no context, so what it sees goes to this list, which
// SetUp clears.
std::vector<SeenPage> pages;

// Reads the list it is handed plus every occupied slot of the global layer_table at the moment of
// the call. Returning 0 lets the run go on.
int recording_page(FILE*, const PathList& list, const OutputDimensions&) {
  SeenPage page{seen(list), {}};
  for (int i = 0; i < LayerTable::kSlots; ++i) {
    if (const PathList* layer = layer_table.slot(i)) page.slots[i] = seen(*layer);
  }
  pages.push_back(page);
  return 0;
}

const WriterEntry kRecorder = {"recorder", ".rec", 0, 1, 0, nullptr, recording_page, nullptr};

class StackedRun : public testing::Test {
 protected:
  void SetUp() override {
    pages.clear();
    reset_render_settings();
    render_settings.trace_params = params_.get();
    render_settings.writer = &kRecorder;
    // turdsize 0 keeps every traced path however small, so even the 2 x 2 block must appear.
    params_->turdsize = 0;
  }
  void TearDown() override {
    // render_settings is global and params_ dies with the fixture, so the pointers into it are
    // cleared here.
    render_settings.trace_params = nullptr;
    render_settings.writer = nullptr;
  }

  PotraceParamPtr params_{potrace_param_default()};
};

TEST_F(StackedRun, LayersReachTheWriterInPaintOrderWithTheirColours) {
  // A 12 x 8 field of index 4 holding a 6 x 4 block of index 1, which holds
  // a 2 x 2 block of index 6.
  const Fixture f = from_rows({
      "444444444444",
      "444444444444",
      "444111111444",
      "444116611444",
      "444116611444",
      "444111111444",
      "444444444444",
      "444444444444",
  });
  std::array<int, 256> colors{};
  colors[1] = 0x112233;
  colors[4] = 0xaabbcc;
  colors[6] = 0x445566;
  FILE* sink = std::tmpfile();
  ASSERT_TRUE(sink);
  const std::vector<int> order = light_to_dark_order(count_indexes(f.raster), colors);
  // 0xaabbcc is the lightest colour and 0x112233 the darkest, hence the order field, small block,
  // ring.
  ASSERT_EQ(order, (std::vector<int>{4, 6, 1}));

  TracingOutcome outcome = run_stacked_layers(sink, f.raster, colors, order, kEveryLaterPixel, kRecorder);
  EXPECT_EQ(outcome.pages, 1);
  ASSERT_EQ(pages.size(), 1u);
  // Light to dark: the field (everything), the small block (its own pixels
  // and the ring of the darker block around it), then the ring, whose hole
  // the small block shows through.
  EXPECT_EQ(pages[0].head, (SeenList{0xaabbcc, 96}));
  // Position 0 reaches the page as its list, and later positions sit in the table slots numbered
  // by position. Layer 6 spans its own 4 pixels plus all 20 ring pixels, a 6 x 4 area of 24; the
  // ring traces to 24 minus its 4-pixel hole.
  EXPECT_EQ(pages[0].slots, (std::map<int, SeenList>{{1, {0x445566, 24}}, {2, {0x112233, 20}}}));
  // The run leaves layer_table empty once the page is written.
  EXPECT_TRUE(layer_table.all_empty());

  pages.clear();
  // Reach 0 adds no later pixels, so each layer is just its own pixels. The field is 96 minus the
  // 24 pixels it surrounds, giving 72, and the small block is 4.
  outcome = run_stacked_layers(sink, f.raster, colors, order, 0, kRecorder);
  EXPECT_EQ(outcome.pages, 1);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].head, (SeenList{0xaabbcc, 96 - 24}));
  EXPECT_EQ(pages[0].slots, (std::map<int, SeenList>{{1, {0x445566, 4}}, {2, {0x112233, 20}}}));
  EXPECT_TRUE(layer_table.all_empty());
  std::fclose(sink);
}

TEST_F(StackedRun, NothingPaintedGivesAnEmptyPage) {
  const Fixture f = from_rows({"...", "..."});
  FILE* sink = std::tmpfile();
  ASSERT_TRUE(sink);
  const TracingOutcome outcome =
      run_stacked_layers(sink, f.raster, {}, light_to_dark_order(count_indexes(f.raster), {}, 0x000000), kStackedReach, kRecorder);
  EXPECT_EQ(outcome.pages, 1);
  ASSERT_EQ(pages.size(), 1u);
  // Even with no layers the run writes one page: an empty list of colour 0 and no slots.
  EXPECT_EQ(pages[0].head, (SeenList{0, 0}));
  EXPECT_TRUE(pages[0].slots.empty());
  std::fclose(sink);
}

}  // namespace
