/*
 * Drives run_tracing over streams of concatenated rasters read from a file, using a writer whose
 * page operation records each call into the global list recorded and can fail on a chosen page.
 * The fixture writes the stream to a temporary file, sets the writer in render_settings and hands
 * both files to run_tracing. run_tracing traces each raster and calls the page operation with its
 * paths and dimensions. The outcome gives the pages written, whether a page failed and a reason
 * text.
 */
#include "trace/tracing_run.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "trace/path_list.h"
#include "trace/render_settings.h"
#include "trace/writer_error.h"
#include "writers/writer_registry.h"

namespace {

// A writer that records what each page received.
struct RecordedPage {
  int paths;
  int pixel_width;
  int pixel_height;
  double bb_width;
  int layer_color;
};
std::vector<RecordedPage> recorded;
int fail_page_number = 0;  // the page (1-based) whose operation fails; 0 none

// Counts the paths by following next links. After the push, the list's size is this page's 1-based
// number, so fail_page_number makes exactly that call fail with last_writer_error set.
int recording_page(FILE*, const PathList& list, const OutputDimensions& dimensions) {
  int paths = 0;
  for (const potrace_path_t* p = list.first; p; p = p->next) ++paths;
  recorded.push_back({paths, dimensions.pixel_width, dimensions.pixel_height, dimensions.placement.bb_size[0],
                      list.layer_color});
  if (static_cast<int>(recorded.size()) == fail_page_number) {
    last_writer_error = "disk on fire";
    return 1;
  }
  return 0;
}

const WriterEntry single_page_writer{"single", ".x", 0, 0, 0, nullptr, recording_page, nullptr};
// Differs from the single-page writer only in its fifth field, which lets the run trace past the
// first raster.
const WriterEntry multi_page_writer{"multi", ".x", 0, 0, 1, nullptr, recording_page, nullptr};

// Returns the PBM bytes, so several rasters can be concatenated into one stream.
std::string pbm(const test_support::TestBitmap& bitmap) {
  test_support::TempDir dir;
  bitmap.write_pbm(dir / "b.pbm");
  return test_support::read_file(dir / "b.pbm");
}

class TracingRun : public testing::Test {
 protected:
  void SetUp() override {
    reset_render_settings();
    params.reset(potrace_param_default());
    render_settings.trace_params = params.get();
    recorded.clear();
    fail_page_number = 0;
  }
  void TearDown() override { render_settings.trace_params = nullptr; }

  TracingOutcome run(const std::string& stream, const WriterEntry& writer) {
    render_settings.writer = &writer;
    test_support::write_file(dir / "in", stream);
    test_support::FilePtr in = test_support::open_file(dir / "in", "rb");
    test_support::FilePtr out = test_support::open_file(dir / "out", "wb");
    // Both files close when their FilePtrs leave scope, after run_tracing has returned.
    return run_tracing(out.get(), in.get(), writer);
  }

  PotraceParamPtr params;
  test_support::TempDir dir;
};

test_support::TestBitmap square(int size, int inset) {
  test_support::TestBitmap b(size, size);
  b.fill_rect(inset, inset, size - inset, size - inset);
  return b;
}

TEST_F(TracingRun, ConcatenatedRastersGiveOnePagePerRasterOnlyForMultiPageWriters) {
  const std::string two = pbm(square(20, 4)) + pbm(test_support::make_line_art(60, 40));
  TracingOutcome outcome = run(two, multi_page_writer);
  EXPECT_EQ(outcome.pages, 2);
  EXPECT_FALSE(outcome.failed);
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].pixel_width, 20);
  EXPECT_EQ(recorded[1].pixel_width, 60);
  EXPECT_EQ(recorded[1].pixel_height, 40);
  // A filled square traces to one path, and the layer colour of a bitmap's page is black.
  EXPECT_EQ(recorded[0].paths, 1);
  EXPECT_EQ(recorded[0].layer_color, 0x000000);

  recorded.clear();
  outcome = run(two, single_page_writer);
  // A single-page writer ends the run after the first raster.
  EXPECT_EQ(outcome.pages, 1);
  EXPECT_EQ(recorded.size(), 1u);
}

TEST_F(TracingRun, StreamsWithoutARasterWriteNoPage) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "no raster found"},
      {"  \n# only a comment\n", "no raster found"},
      {"P7\n1 1\n", "unknown raster format"},
      {"Px", "unknown raster format"},
      {"P2\n2 2\n0\n1 1 1 1\n", "invalid pgm file"},
  };
  // Each stream fails before any page is written. The reason tells empty or comment-only input
  // from an unknown magic, and both from a P2 header whose maximum value is 0.
  for (const auto& [stream, reason] : cases) {
    recorded.clear();
    const TracingOutcome outcome = run(stream, multi_page_writer);
    EXPECT_EQ(outcome.pages, 0) << stream;
    EXPECT_EQ(outcome.reason, reason) << stream;
    EXPECT_TRUE(recorded.empty());
  }
}

TEST_F(TracingRun, TrailingBytesAfterAPageEndTheRunQuietly) {
  const TracingOutcome outcome = run(pbm(square(10, 2)) + "garbage", multi_page_writer);
  EXPECT_EQ(outcome.pages, 1);
  EXPECT_FALSE(outcome.failed);
  // Bytes after a complete raster end the run with neither failure nor reason.
  EXPECT_EQ(outcome.reason, "");
}

TEST_F(TracingRun, WhiteRasterGivesAnEmptyPageAndInvertedOneAFullRectangle) {
  const std::string white = pbm(test_support::TestBitmap(30, 20));
  EXPECT_EQ(run(white, single_page_writer).pages, 1);
  EXPECT_EQ(recorded.at(0).paths, 0);

  recorded.clear();
  render_settings.invert_input = 1;
  EXPECT_EQ(run(white, single_page_writer).pages, 1);
  // Inverted, the all-white raster becomes all black and traces to one path.
  EXPECT_EQ(recorded.at(0).paths, 1);
}

TEST_F(TracingRun, AFailingPageEndsTheRunAndSaysWhy) {
  fail_page_number = 2;
  const TracingOutcome outcome = run(pbm(square(10, 2)) + pbm(square(10, 2)) + pbm(square(10, 2)), multi_page_writer);
  // pages counts only successful pages. The failing second call is recorded, and the third raster
  // is never traced.
  EXPECT_EQ(outcome.pages, 1);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.reason, "disk on fire");
  EXPECT_EQ(recorded.size(), 2u);
}

TEST_F(TracingRun, DataEndingEarlyStillTracesTheRowsReachedAndStops) {
  std::string first = pbm(square(16, 3));
  first.resize(first.size() - 8);  // the last rows are missing
  const TracingOutcome outcome = run(first, multi_page_writer);
  EXPECT_EQ(outcome.pages, 1);
  // Cutting 8 bytes drops the last rows, and the page still gets the shorter raster.
  EXPECT_LT(recorded.at(0).pixel_height, 16);
}

TEST_F(TracingRun, PagesOfTheRealWritersCarryTheGeometry) {
  const WriterEntry* svg = nullptr;
  ASSERT_EQ(lookup_writer("svg", &svg), 0);
  render_settings.writer = svg;
  render_settings.tight_bbox = 1;
  const TracingOutcome outcome = run(pbm(square(40, 10)), multi_page_writer);
  ASSERT_EQ(outcome.pages, 1);
  // An inset of 10 on each side of 40 leaves a 20-pixel square, and tight_bbox makes the box
  // exactly that wide.
  EXPECT_NEAR(recorded.at(0).bb_width, 20, 1e-9) << "the run computes the dimensions before the page";
}

}  // namespace
