// Layers traced on several threads while the page is written: the writer
// sees them in slot order, each released once drawn; failures of a trace
// or of the page end the run with an empty table; a tracing thread held
// back for room goes on when the writer waits for its slot; and the copy
// of a trace result's outlines is the result itself, path for path.
#include "trace/layer_stream.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "trace/layer_table.h"
#include "trace/read_status.h"
#include "trace/render_settings.h"
#include "trace/writer_error.h"

namespace {

using test_support::TestBitmap;

// A layer per position: a block whose width grows with the position, in
// the colour of its slot number, so that the writer can tell them apart.
TestBitmap block(std::size_t position) {
  TestBitmap bitmap(40, 12);
  bitmap.fill_rect(2, 2, 6 + static_cast<int>(position % 30), 9);
  return bitmap;
}

struct SeenLayer {
  int color;
  bool earlier_slots_released;
};
std::vector<int> head_colors;
std::vector<SeenLayer> drawn;
bool fail_page = false;

// Records the head list and each layer as drawn, and whether the slots of
// the layers drawn before it were already released.
int drawing_page(FILE*, const PathList& head, const OutputDimensions&) {
  head_colors.push_back(head.layer_color);
  layer_table.draw_layers([](const PathList& layer) {
    bool released = true;
    for (int slot = 0; slot < layer.layer_color; ++slot) released = released && !layer_table.slot(slot);
    drawn.push_back({layer.layer_color, released});
  });
  if (fail_page) last_writer_error = "disk on fire";
  return fail_page ? 1 : 0;
}

const WriterEntry kDrawing = {"drawing", ".x", 0, 1, 0, nullptr, drawing_page, nullptr};

class LayerStream : public testing::Test {
 protected:
  void SetUp() override {
    reset_render_settings();
    render_settings.writer = &kDrawing;
    head_colors.clear();
    drawn.clear();
    fail_page = false;
  }
  void TearDown() override {
    render_settings.writer = nullptr;
    EXPECT_TRUE(layer_table.all_empty()) << "the run leaves no layer behind";
  }

  // Traces position p as a block coloured with its slot; `fail_at` fails
  // that position with `failure`: "bitmap" (no memory for it) or "trace"
  // (no result).
  TracingOutcome run(const std::vector<int>& slots, std::size_t fail_at = SIZE_MAX, const char* failure = "") {
    const LayerTracer trace = [&](std::size_t position, TracedLayer* layer) {
      if (position == fail_at && std::string(failure) == "bitmap") return false;
      if (position != fail_at) *layer = test_support::trace(block(position), slots[position]);
      return true;
    };
    test_support::FilePtr out(std::tmpfile());
    return write_layers_page(out.get(), kDrawing, test_support::raster_frame_dimensions(40, 12), slots, trace,
                             PathList{nullptr, 0x123456});
  }
};

TEST_F(LayerStream, LayersAreDrawnInSlotOrderAndReleasedOnceDrawn) {
  std::vector<int> slots;
  for (int slot = 0; slot < 256; slot += 3) slots.push_back(slot);
  const TracingOutcome outcome = run(slots);
  EXPECT_EQ(outcome.pages, 1);
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(outcome.layers, static_cast<int>(slots.size()));
  EXPECT_EQ(outcome.paths, static_cast<long>(slots.size()));
  EXPECT_EQ(head_colors, std::vector<int>{0}) << "the first layer is the head list";
  ASSERT_EQ(drawn.size(), slots.size() - 1);
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_EQ(drawn[i].color, slots[i + 1]);
    EXPECT_TRUE(drawn[i].earlier_slots_released) << "slot " << slots[i + 1];
  }
}

TEST_F(LayerStream, NoLayerWithOutlinesGivesAnEmptyHeadList) {
  const LayerTracer nothing = [](std::size_t, TracedLayer* layer) {
    *layer = test_support::trace(TestBitmap(8, 8));
    return true;
  };
  test_support::FilePtr out(std::tmpfile());
  const TracingOutcome outcome = write_layers_page(out.get(), kDrawing, test_support::raster_frame_dimensions(8, 8),
                                                   {0, 1, 2}, nothing, PathList{nullptr, 0x123456});
  EXPECT_EQ(outcome.pages, 1);
  EXPECT_EQ(outcome.layers, 0);
  EXPECT_EQ(head_colors, std::vector<int>{0x123456});
  EXPECT_TRUE(drawn.empty());
}

// Whenever the failure comes, before the page or while the writer is on
// it, the run fails with its reason, and the table ends empty.
TEST_F(LayerStream, AFailedLayerFailsTheRun) {
  std::vector<int> slots;
  for (int slot = 0; slot < 120; ++slot) slots.push_back(slot);
  struct Case {
    std::size_t fail_at;
    const char* failure;
    std::string reason;
  };
  const Case cases[] = {
      {0, "trace", "tracing failed"},
      {0, "bitmap", read_failure_text(kReadOutOfMemory)},
      {7, "trace", "tracing failed"},
      {90, "bitmap", read_failure_text(kReadOutOfMemory)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fail_at) + " " + c.failure);
    head_colors.clear();
    const TracingOutcome outcome = run(slots, c.fail_at, c.failure);
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.reason, c.reason);
    if (c.fail_at == 0) {
      EXPECT_TRUE(head_colors.empty()) << "no page is started without the head list";
    }
    EXPECT_TRUE(layer_table.all_empty());
  }
}

TEST_F(LayerStream, AFailedPageStopsTheTracing) {
  fail_page = true;
  std::vector<int> slots;
  for (int slot = 0; slot < 200; ++slot) slots.push_back(slot);
  const TracingOutcome outcome = run(slots);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.reason, "disk on fire");
}

// A tracing thread waits while the layers not yet drawn take more room
// than allowed, unless the writer waits for the very slot it would trace.
TEST(LayerTableRoom, ATracingThreadWaitsUntilTheWriterNeedsItsSlot) {
  layer_table.release();
  layer_table.expect(1);
  layer_table.expect(2);
  TracedLayer waiting = test_support::trace(block(20), 1);
  ASSERT_TRUE(waiting.keep_outlines_only());
  layer_table.store(1, std::move(waiting));

  std::future<bool> tracer = std::async(std::launch::async, [] {
    if (!layer_table.wait_for_room(2, 0)) return false;
    layer_table.store(2, test_support::trace(block(3), 2));
    return true;
  });
  EXPECT_EQ(tracer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
      << "the layer of slot 1 waits to be drawn";
  const PathList* second = layer_table.slot(2);
  ASSERT_TRUE(second) << "the writer's wait for slot 2 let its layer be traced";
  EXPECT_EQ(second->layer_color, 2);
  EXPECT_TRUE(tracer.get());
  std::vector<int> colors;
  layer_table.draw_layers([&](const PathList& layer) { colors.push_back(layer.layer_color); });
  EXPECT_EQ(colors, (std::vector<int>{1, 2}));
  EXPECT_TRUE(layer_table.all_empty()) << "both layers were released once drawn";

  // An abandoned filling lets the thread go without a layer.
  layer_table.expect(3);
  TracedLayer third = test_support::trace(block(20), 3);
  ASSERT_TRUE(third.keep_outlines_only());
  layer_table.store(3, std::move(third));
  std::future<bool> stopped = std::async(std::launch::async, [] { return layer_table.wait_for_room(4, 0); });
  layer_table.abandon();
  EXPECT_FALSE(stopped.get());
  layer_table.release();
}

// A colour's centre lines with nothing wide enough to be an outline make a
// layer of strokes alone, which the writer draws like any other.
TEST(LayerTable, ALayerOfStrokesAloneIsDrawn) {
  layer_table.release();
  TracedLayer lines;
  lines.layer_color = 0x008080;
  lines.strokes.push_back(Stroke{{1, 2}, {StrokeSegment{StrokeSegmentKind::kLine, {}, {}, {5, 2}}}, false, 2.0});
  layer_table.store(3, std::move(lines));
  EXPECT_FALSE(layer_table.all_empty());
  std::vector<std::size_t> strokes;
  layer_table.draw_layers([&](const PathList& layer) {
    EXPECT_EQ(layer.layer_color, 0x008080);
    EXPECT_FALSE(layer.first);
    strokes.push_back(layer.strokes.size());
  });
  EXPECT_EQ(strokes, (std::vector<std::size_t>{1}));
  layer_table.release();
}

// The copy keeps every path's area, sign, curve and place in the list and
// in the tree of outlines, holes and islands.
TEST(OutlineCopy, IsTheTraceResultPathForPath) {
  const TracedLayer traced = test_support::trace(test_support::make_line_art(160, 120));
  const std::unique_ptr<OutlineCopy> copy = OutlineCopy::of(traced.first());
  ASSERT_TRUE(copy);
  std::vector<const potrace_path_t*> originals, copies;
  for (const potrace_path_t* p = traced.first(); p; p = p->next) originals.push_back(p);
  for (const potrace_path_t* p = copy->first(); p; p = p->next) copies.push_back(p);
  ASSERT_EQ(copies.size(), originals.size());
  ASSERT_GT(originals.size(), 5u);
  const auto place = [](const std::vector<const potrace_path_t*>& list, const potrace_path_t* path) {
    return path ? static_cast<long>(std::find(list.begin(), list.end(), path) - list.begin()) : -1L;
  };
  int holes = 0;
  for (std::size_t i = 0; i < originals.size(); ++i) {
    const potrace_path_t& a = *originals[i];
    const potrace_path_t& b = *copies[i];
    EXPECT_EQ(b.area, a.area);
    EXPECT_EQ(b.sign, a.sign);
    ASSERT_EQ(b.curve.n, a.curve.n);
    for (int k = 0; k < a.curve.n; ++k) {
      EXPECT_EQ(b.curve.tag[k], a.curve.tag[k]);
      for (int j = 0; j < 3; ++j) {
        if (j == 0 && a.curve.tag[k] == POTRACE_CORNER) continue;
        EXPECT_EQ(b.curve.c[k][j].x, a.curve.c[k][j].x);
        EXPECT_EQ(b.curve.c[k][j].y, a.curve.c[k][j].y);
      }
    }
    EXPECT_EQ(place(copies, b.childlist), place(originals, a.childlist));
    EXPECT_EQ(place(copies, b.sibling), place(originals, a.sibling));
    holes += a.sign == '-';
  }
  EXPECT_GT(holes, 0) << "the drawing has holes, so the tree links were exercised";
}

}  // namespace
