// The exact bytes of the PDF writer on small hand-built path lists, read back
// through its own cross-reference table.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "trace/render_settings.h"
#include "writers/hand_built_paths.h"
#include "writers/pdf_layout.h"
#include "writers/pdf_writer.h"

namespace {

using hand_built::corner;
using hand_built::curve;
using hand_built::MemoryStream;
using hand_built::Path;
using hand_built::rectangle;
using test_support::raster_frame_dimensions;

// A frame with two holes (the second one's right edge on a halfway grid
// value), then a lens of two curves: the list order the tracing library
// gives, outline before its holes.
class Drawing {
 public:
  // Chains the four paths into one list in the order frame, first hole, second hole, lens. Every
  // expected content string below emits them in this order; the holes are marked '-'.
  Drawing() {
    first_hole_.get()->sign = '-';
    second_hole_.get()->sign = '-';
    frame_.get()->next = first_hole_.get();
    first_hole_.get()->next = second_hole_.get();
    second_hole_.get()->next = lens_.get();
  }
  PathList list() { return {frame_.get(), 0x000000}; }

 private:
  // Grid coordinates. Under grid unit 10 they appear ten times larger in the stream, so
  // (0,0)-(20,10) becomes the 0..200 by 0..100 of kFrame.
  Path frame_{rectangle(0, 0, 20, 10)};
  // Drawn the other way round: kFirstHole goes up from 20 20 first, where kFrame goes right first.
  Path first_hole_{rectangle(2, 2, 6, 8, true)};
  // 12.25 × 10 = 122.5, a halfway value, which appears as 123 in kSecondHole.
  Path second_hole_{rectangle(10, 2, 12.25, 8, true)};
  // The stream starts at the last curve's end point (14,5), giving "140 50 m", and each curve
  // becomes one `c` with its two control points.
  Path lens_{{curve({14, 8}, {17, 8}, {18, 5}), curve({17, 2}, {15, 2}, {14, 5})}};
};

// Each outline ends with an explicit line back to its start before `h`.
const char kFrame[] = "0 0 m\n200 0 l\n200 100 l\n0 100 l\n0 0 l\nh\n";
const char kFirstHole[] = "20 20 m\n20 80 l\n60 80 l\n60 20 l\n20 20 l\nh\n";
const char kSecondHole[] = "100 20 m\n100 80 l\n123 80 l\n123 20 l\n100 20 l\nh\n";
const char kLens[] = "140 50 m\n140 80 170 80 180 50 c\n170 20 150 20 140 50 c\nh\n";
// The matrix for grid unit 10 with no rotation or offset: 0.1 scales the integer stream
// coordinates back to points.
const char kIdentity[] = "0.100000 0.000000 0.000000 0.100000 0.000000 0.000000 cm\n";

// Each test writes whole documents through `document`, then checks bytes or the layout read back
// from the writer's own cross-reference table.
class PdfText : public testing::Test {
 protected:
  using PageOperation = int (*)(FILE*, const PathList&, const OutputDimensions&);

  // A whole document of one page per entry of `lists`, which qpdf must
  // accept without a warning.
  std::string document(PageOperation page, const std::vector<PathList>& lists, const OutputDimensions& dimensions) {
    MemoryStream out;
    EXPECT_EQ(pdf_init(out.get()), 0);
    for (const PathList& list : lists) EXPECT_EQ(page(out.get(), list, dimensions), 0);
    EXPECT_EQ(pdf_term(out.get()), 0);
    const std::string pdf = out.text();
    // `documents` numbers the files, so two documents in one test never share a file.
    const std::filesystem::path file = dir / ("document" + std::to_string(++documents) + ".pdf");
    test_support::write_file(file, pdf);
    std::string output;
    EXPECT_EQ(test_support::run_command("qpdf --check '" + file.string() + "'", &output), 0) << output;
    EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
    return pdf;
  }

  hand_built::SettingsScope settings;
  test_support::TempDir dir;
  int documents = 0;
  Drawing drawing;
};

// Pins every byte, so any change to object order, offsets or number formatting shows up here
// first.
TEST_F(PdfText, OnePageDocumentToTheByte) {
  const std::string pdf = document(pdf_page, {drawing.list()}, raster_frame_dimensions(20, 10));
  const std::string content =
      std::string(kIdentity) + "0 g\n" + kFrame + kFirstHole + kSecondHole + "f\n" + kLens + "f\n";
  // 251 is both the stream length and the value stored in object 6.
  ASSERT_EQ(content.size(), 251u);
  // Object 3, the page tree, comes after the pages, so its table entry (525) is out of byte order.
  // Object 1 sits at 9, right after the 9-byte header, and object 2 at 9 + 8 + 30 + 7 = 54. The
  // table starts at 525 + 53 = 578.
  const std::string expected =
      "%PDF-1.3\n"
      "1 0 obj\n<</Type/Catalog/Pages 3 0 R>>\nendobj\n"
      "2 0 obj\n<</Creator ()>>\nendobj\n"
      "4 0 obj\n"
      "<</Type/Page/Parent 3 0 R/Resources<</ProcSet[/PDF]>>/MediaBox[0 0 20.000000 10.000000]/Contents 5 0 R>>\n"
      "endobj\n"
      "5 0 obj\n<</Length 6 0 R>>\nstream\n" +
      content +
      "endstream\nendobj\n"
      "6 0 obj\n251\nendobj\n"
      "3 0 obj\n<</Type/Pages/Count 1/Kids[\n4 0 R\n]>>\nendobj\n"
      "xref\n0 7\n"
      "0000000000 65535 f \n"
      "0000000009 00000 n \n"
      "0000000054 00000 n \n"
      "0000000525 00000 n \n"
      "0000000085 00000 n \n"
      "0000000205 00000 n \n"
      "0000000506 00000 n \n"
      "trailer\n<</Size 7/Root 1 0 R/Info 2 0 R>>\n"
      "startxref\n578\n%%EOF\n";
  EXPECT_EQ(pdf, expected);

  // Reading back confirms that the table and the length object agree with the bytes just compared.
  const pdf_layout::Layout layout = pdf_layout::read_layout(pdf);
  EXPECT_EQ(layout.size, 7);
  ASSERT_EQ(layout.pages.size(), 1u);
  EXPECT_EQ(layout.pages[0].content, content);
}

// `tiny` at grid unit 4 exercises rounding: 0.125 → 0.5 → 1, -0.125 → -0.5 → 0, 0.375 → 1.5 → 2,
// 0.625 → 2.5 → 3. That gives "2 3 m" from the end point, then "1 0 l".
TEST_F(PdfText, ContentStreamsFillOutlinesWithTheirHoles) {
  Path tiny{{corner({0.125, -0.125}, {0.375, 0.625})}};
  struct Case {
    const char* name;
    PathList list;
    int opaque;
    int foreground, opaque_fill;
    double grid_unit;
    std::string content;
  };
  // In plain mode, an outline and its holes share one `f`. In opaque mode, each path gets its own
  // `f`, and a colour line appears only on a change: the frame is black, the first hole white, the
  // second hole has no line, and the lens goes back to black. An empty list keeps "0 g" only in
  // plain mode.
  const Case cases[] = {
      {"outline and holes share one fill", drawing.list(), 0, 0x000000, 0xffffff, 10,
       std::string(kIdentity) + "0 g\n" + kFrame + kFirstHole + kSecondHole + "f\n" + kLens + "f\n"},
      {"opaque: every path filled, colour only when it changes", drawing.list(), 1, 0x000000, 0xffffff, 10,
       std::string(kIdentity) + kFrame + "0 g\nf\n" + kFirstHole + "1 g\nf\n" + kSecondHole + "f\n" + kLens +
           "0 g\nf\n"},
      {"opaque in colour", drawing.list(), 1, 0x123456, 0xff8000, 10,
       std::string(kIdentity) + kFrame + "0.071 0.204 0.337 rg\nf\n" + kFirstHole + "1.000 0.502 0.000 rg\nf\n" +
           kSecondHole + "f\n" + kLens + "0.071 0.204 0.337 rg\nf\n"},
      {"grey foreground", drawing.list(), 0, 0x808080, 0xffffff, 10,
       std::string(kIdentity) + "0.502 g\n" + kFrame + kFirstHole + kSecondHole + "f\n" + kLens + "f\n"},
      {"empty list keeps its colour line", PathList{}, 0, 0x000000, 0xffffff, 10, std::string(kIdentity) + "0 g\n"},
      {"empty list, opaque", PathList{}, 1, 0x000000, 0xffffff, 10, kIdentity},
      // Halfway values go up, also below zero: 0.5 -> 1, -0.5 -> 0.
      {"grid rounding", {tiny.get(), 0}, 0, 0x000000, 0xffffff, 4,
       "0.250000 0.000000 0.000000 0.250000 0.000000 0.000000 cm\n0 g\n2 3 m\n1 0 l\n2 3 l\nh\nf\n"},
  };
  // Settings are set afresh for every case, so no case inherits the previous one's mode or grid.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    render_settings.opaque_mode = c.opaque;
    render_settings.foreground_color = c.foreground;
    render_settings.opaque_fill_color = c.opaque_fill;
    render_settings.grid_unit = c.grid_unit;
    const pdf_layout::Layout layout =
        pdf_layout::read_layout(document(pdf_page, {c.list}, raster_frame_dimensions(20, 10)));
    ASSERT_EQ(layout.pages.size(), 1u);
    EXPECT_EQ(layout.pages[0].content, c.content);
  }
}

// Equal channels give a single `g`, with 0 and 1 written bare and other values to three places:
// 0x80 is 128/255 ≈ 0.502, and 0x01 is 1/255 ≈ 0.004. Any unequal channel gives `rg`, as 0xfffffe
// shows. The top byte is ignored.
TEST_F(PdfText, ColorTexts) {
  const std::pair<int, const char*> cases[] = {
      {0x000000, "0 g"},
      {0xffffff, "1 g"},
      {0x808080, "0.502 g"},
      {0x010101, "0.004 g"},
      {0xff0000, "1.000 0.000 0.000 rg"},
      {0xfffffe, "1.000 1.000 0.996 rg"},
      {0x7f000000, "0 g"},  // only the low 24 bits are a colour
  };
  for (const auto& [color, text] : cases) EXPECT_EQ(pdf_color(color), text) << std::hex << color;
}

TEST_F(PdfText, MediaBoxAndContentMatrix) {
  // A 200 x 100 raster turned a quarter turn: the direction vectors carry
  // the rotation, the margins move the drawing on the page.
  OutputDimensions turned = raster_frame_dimensions(200, 100);
  turned.placement.bb_size[0] = 100;
  turned.placement.bb_size[1] = 200;
  turned.placement.origin[0] = 100;
  turned.placement.x_dir[0] = 0;
  turned.placement.x_dir[1] = 1;
  turned.placement.y_dir[0] = -1;
  turned.placement.y_dir[1] = 0;
  turned.margin_left = 1.5;
  turned.margin_right = 2.25;
  turned.margin_top = 3;
  turned.margin_bottom = 4;

  // A 100 x 100 raster fitted to the default paper: 468 x 468 points,
  // 72 from the left, 162 from the bottom; right and top not given.
  OutputDimensions fitted = raster_frame_dimensions(100, 100);
  // The scale 4.68 ÷ grid 10 gives the 0.468 of the expected matrix. The paper size changes only
  // the box, so both paper cases share one matrix.
  fitted.placement.bb_size[0] = fitted.placement.bb_size[1] = 468;
  fitted.placement.x_dir[0] = fitted.placement.y_dir[1] = 4.68;
  fitted.placement.axis_scale_x = fitted.placement.axis_scale_y = 4.68;
  fitted.margin_left = 72;
  fitted.margin_bottom = 162;
  fitted.margin_right = fitted.margin_top = kNotGiven;

  struct Case {
    const char* name;
    PageOperation page;
    OutputDimensions dimensions;
    int paper_width, paper_height;
    double grid_unit;
    const char* media_box;
    const char* matrix;
  };
  const Case cases[] = {
      {"drawing size", pdf_page, raster_frame_dimensions(200, 100), 612, 792, 10, "0 0 200.000000 100.000000",
       "0.100000 0.000000 0.000000 0.100000 0.000000 0.000000 cm\n"},
      {"drawing size with margins, turned", pdf_page, turned, 612, 792, 10, "0 0 103.750000 207.000000",
       "0.000000 0.100000 -0.100000 0.000000 101.500000 4.000000 cm\n"},
      {"finer grid", pdf_page, raster_frame_dimensions(200, 100), 612, 792, 100, "0 0 200.000000 100.000000",
       "0.010000 0.000000 0.000000 0.010000 0.000000 0.000000 cm\n"},
      {"default paper", pdf_fixed_page, fitted, 612, 792, 10, "0 0 612 792",
       "0.468000 0.000000 0.000000 0.468000 72.000000 162.000000 cm\n"},
      {"other paper", pdf_fixed_page, fitted, 595, 842, 10, "0 0 595 842",
       "0.468000 0.000000 0.000000 0.468000 72.000000 162.000000 cm\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    render_settings.paper_width = c.paper_width;
    render_settings.paper_height = c.paper_height;
    render_settings.grid_unit = c.grid_unit;
    // An empty list, so the content is just the matrix line and "0 g".
    const pdf_layout::Layout layout = pdf_layout::read_layout(document(c.page, {PathList{}}, c.dimensions));
    ASSERT_EQ(layout.pages.size(), 1u);
    EXPECT_EQ(layout.pages[0].media_box, c.media_box);
    EXPECT_EQ(layout.pages[0].content, std::string(c.matrix) + "0 g\n");
  }
}

// Both settings must give identical bytes with no /Filter, so the content always stays readable as
// plain text.
TEST_F(PdfText, StreamsStayClearWhateverTheCompressionSetting) {
  render_settings.compress_output = 1;
  const std::string compressed = document(pdf_page, {drawing.list()}, raster_frame_dimensions(20, 10));
  render_settings.compress_output = 0;
  EXPECT_EQ(compressed, document(pdf_page, {drawing.list()}, raster_frame_dimensions(20, 10)));
  EXPECT_EQ(compressed.find("/Filter"), std::string::npos);
}

// Each page takes three objects (page, stream, length), so three pages use 4, 7 and 10. Size is
// 13: the free object 0, objects 1–3, and 9 page objects.
TEST_F(PdfText, PagesTakeThreeObjectsEachAndTheirOwnColourLine) {
  const std::string pdf =
      document(pdf_page, {drawing.list(), PathList{}, drawing.list()}, raster_frame_dimensions(20, 10));
  const pdf_layout::Layout layout = pdf_layout::read_layout(pdf);
  EXPECT_EQ(layout.size, 13);
  ASSERT_EQ(layout.pages.size(), 3u);
  const std::string drawn =
      std::string(kIdentity) + "0 g\n" + kFrame + kFirstHole + kSecondHole + "f\n" + kLens + "f\n";
  const std::pair<int, std::string> expected[] = {{4, drawn}, {7, std::string(kIdentity) + "0 g\n"}, {10, drawn}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(layout.pages[i].object, expected[i].first);
    EXPECT_EQ(layout.pages[i].content, expected[i].second);
  }
  // Kids lists the pages in writing order, one reference per line.
  EXPECT_NE(pdf.find("<</Type/Pages/Count 3/Kids[\n4 0 R\n7 0 R\n10 0 R\n]>>"), std::string::npos);
  // A new document starts its numbering and offsets afresh.
  EXPECT_EQ(document(pdf_page, {drawing.list(), PathList{}, drawing.list()}, raster_frame_dimensions(20, 10)), pdf);
}

}  // namespace
