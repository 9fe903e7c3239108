// The colour-layer run over small palettized rasters: which index gives the
// head list, which layers wait in the table while the page is written, their
// colours and areas, and an empty table afterwards whatever happened.
#include "trace/color_layer_run.h"

#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster_bytes.h"
#include "support/test_support.h"
#include "trace/layer_table.h"
#include "trace/path_list.h"
#include "trace/render_settings.h"
#include "trace/writer_error.h"

namespace {

using raster_bytes::Bmp;
using raster_bytes::pack_rows;

// A traced list as the page saw it: its colour and the pixel area it
// covers (outlines minus holes).
struct SeenList {
  int color;
  long area;
  int outlines;  // top-level paths
  bool operator==(const SeenList&) const = default;
};

SeenList seen(const PathList& list) {
  SeenList s{list.layer_color, 0, 0};
  for (const potrace_path_t* p = list.first; p; p = p->next) s.area += p->sign == '+' ? p->area : -p->area;
  for (const potrace_path_t* p = list.first; p; p = p->sibling) ++s.outlines;
  return s;
}

struct SeenPage {
  SeenList head;
  std::map<int, SeenList> slots;
  int pixel_width;
  int pixel_height;
};
std::vector<SeenPage> pages;
bool fail_page = false;

int recording_page(FILE*, const PathList& list, const OutputDimensions& dimensions) {
  SeenPage page{seen(list), {}, dimensions.pixel_width, dimensions.pixel_height};
  for (int i = 0; i < LayerTable::kSlots; ++i) {
    if (const PathList* layer = layer_table.slot(i)) page.slots[i] = seen(*layer);
  }
  pages.push_back(page);
  if (fail_page) last_writer_error = "disk on fire";
  return fail_page ? 1 : 0;
}

const WriterEntry writer{"layers", ".x", 0, 1, 0, nullptr, recording_page, nullptr};

// A palettized BMP as the conversion writes it; rows top row first.
std::string indexed_bmp(int bits, const std::vector<std::uint32_t>& palette,
                        const std::vector<std::vector<int>>& rows_top_first) {
  const std::vector<std::vector<int>> file_rows(rows_top_first.rbegin(), rows_top_first.rend());
  return Bmp{.width = static_cast<std::int32_t>(rows_top_first.at(0).size()),
             .height = static_cast<std::int32_t>(rows_top_first.size()),
             .bits = static_cast<std::uint32_t>(bits),
             .colors_used = static_cast<std::uint32_t>(palette.size()),
             .palette = palette,
             .pixels = pack_rows(bits, file_rows)}
      .encode();
}

// Greys as the 256-colour mode hands them over: entry i is (i, i, i).
std::vector<std::uint32_t> grey_palette() {
  std::vector<std::uint32_t> palette;
  for (std::uint32_t i = 0; i < 256; ++i) palette.push_back(i * 0x010101);
  return palette;
}

class ColorLayerRun : public testing::Test {
 protected:
  void SetUp() override {
    reset_render_settings();
    params.reset(potrace_param_default());
    render_settings.trace_params = params.get();
    render_settings.color_mode = 1;
    render_settings.writer = &writer;
    pages.clear();
    fail_page = false;
  }
  void TearDown() override {
    render_settings.trace_params = nullptr;
    EXPECT_TRUE(layer_table.all_empty()) << "the run leaves no layer behind";
  }

  TracingOutcome run(const std::string& raster) {
    test_support::FilePtr in = raster_bytes::stream_of(raster);
    test_support::FilePtr out(std::tmpfile());
    return run_color_layers(out.get(), in.get(), writer);
  }

  PotraceParamPtr params;
};

// Blocks of 3 x 2 pixels: large enough to survive the library's removal of
// specks of up to two pixels.
std::vector<std::vector<int>> blocks(const std::vector<int>& indexes, int background) {
  std::vector<std::vector<int>> rows(4, std::vector<int>(4 * indexes.size() + 1, background));
  for (size_t b = 0; b < indexes.size(); ++b) {
    for (int y = 1; y <= 2; ++y)
      for (int x = 0; x < 3; ++x) rows[y][4 * b + 1 + x] = indexes[b];
  }
  return rows;
}

TEST_F(ColorLayerRun, EachIndexBecomesALayerInItsPaletteColour) {
  struct Case {
    const char* name;
    std::vector<int> indexes;  // one block each, on a ground of index 255
    SeenList head;
    std::map<int, SeenList> slots;
    int transparent = -1;  // the entry marked transparent by its fourth byte
  };
  const Case cases[] = {
      {"indexes 0, 3 and 7", {0, 3, 7}, {0x000000, 6, 1}, {{3, {0x030303, 6, 1}}, {7, {0x070707, 6, 1}}}},
      {"no pixel of index 0: the first used index is the head", {3, 7, 3}, {0x030303, 12, 2}, {{7, {0x070707, 6, 1}}}},
      {"a single index above 0", {5, 5}, {0x050505, 12, 2}, {}},
      {"index 255 only", {}, {0x000000, 0, 0}, {}},
      {"index 254 is the last traced", {254}, {0xfefefe, 6, 1}, {}},
      {"the transparent index is no layer", {0, 3, 7}, {0x000000, 6, 1}, {{7, {0x070707, 6, 1}}}, 3},
      {"nor when it is index 0", {0, 3}, {0x030303, 6, 1}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pages.clear();
    const std::vector<std::vector<int>> rows = blocks(c.indexes, 255);
    std::vector<std::uint32_t> palette = grey_palette();
    if (c.transparent >= 0) palette[static_cast<size_t>(c.transparent)] |= 0xff000000;
    const TracingOutcome outcome = run(indexed_bmp(8, palette, rows));
    EXPECT_EQ(outcome.pages, 1);
    EXPECT_FALSE(outcome.failed);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].head, c.head);
    EXPECT_EQ(pages[0].slots, c.slots);
    EXPECT_EQ(pages[0].pixel_width, static_cast<int>(rows[0].size()));
    EXPECT_EQ(pages[0].pixel_height, 4);
  }
}

// The colour comes from the raster's own palette, not from the preset
// layer palette; a 4-bit raster (the 16-colour mode) selects the same way,
// and a ring keeps its hole in the one colour of its layer.
TEST_F(ColorLayerRun, ColoursComeFromTheRastersPalette) {
  std::vector<std::uint32_t> palette(16, 0xffffff);
  palette[0] = 0x800000;
  palette[2] = 0x123456;
  const std::vector<std::vector<int>> rows = {
      {15, 15, 15, 15, 15, 15, 15}, {15, 2, 2, 2, 2, 2, 15}, {15, 2, 0, 0, 0, 2, 15},
      {15, 2, 0, 0, 0, 2, 15},      {15, 2, 2, 2, 2, 2, 15}, {15, 15, 15, 15, 15, 15, 15},
  };
  EXPECT_EQ(run(indexed_bmp(4, palette, rows)).pages, 1);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].head, (SeenList{0x800000, 6, 1}));
  EXPECT_EQ(pages[0].slots.at(2), (SeenList{0x123456, 14, 1})) << "ring of 20 pixels minus its hole of 6";
  EXPECT_EQ(pages[0].slots.at(15).color, 0xffffff);
  EXPECT_EQ(pages[0].slots.size(), 2u);
}

TEST_F(ColorLayerRun, FailuresWriteNoPageAndEmptyTheTable) {
  const std::string good = indexed_bmp(8, grey_palette(), blocks({0, 3, 7}, 255));
  std::string truncated = good;
  truncated.resize(truncated.size() - 10);
  const std::pair<std::string, const char*> unreadable[] = {
      {"", "no raster found"},
      {"GIF89a", "unknown raster format"},
      {truncated, "the raster data ends early"},
  };
  for (const auto& [raster, reason] : unreadable) {
    const TracingOutcome outcome = run(raster);
    EXPECT_EQ(outcome.pages, 0) << reason;
    EXPECT_EQ(outcome.reason, reason);
    EXPECT_TRUE(pages.empty());
  }

  fail_page = true;
  const TracingOutcome outcome = run(good);
  EXPECT_EQ(outcome.pages, 0);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.reason, "disk on fire");
  EXPECT_EQ(pages.at(0).slots.size(), 2u) << "the layers were there while the page was written";
}

// Every pass reads the raster from its start; a stream that cannot go back
// would drop every layer after the first, so it is refused.
TEST_F(ColorLayerRun, AStreamThatCannotBeRewoundIsRefused) {
  const std::string raster = indexed_bmp(8, grey_palette(), blocks({0, 3}, 255));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], raster.data(), raster.size()), static_cast<ssize_t>(raster.size()));
  close(fds[1]);
  test_support::FilePtr in(fdopen(fds[0], "rb"));
  test_support::FilePtr out(std::tmpfile());
  const TracingOutcome outcome = run_color_layers(out.get(), in.get(), writer);
  EXPECT_EQ(outcome.pages, 0);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.reason, "the raster cannot be read again from its start");
}

}  // namespace
