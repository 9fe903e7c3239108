// Real readers take the PDF writer's documents: qpdf checks their structure,
// Poppler and Ghostscript render them, and the pixels must match the raster
// that was traced.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "trace/render_settings.h"
#include "writers/hand_built_paths.h"
#include "writers/pdf_layout.h"
#include "writers/pdf_writer.h"
#include "writers/writer_registry.h"

namespace {

namespace fs = std::filesystem;
using test_support::raster_frame_dimensions;
using test_support::TestBitmap;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// qpdf's check passes without a single warning, and the writer's own
// cross-reference table reads back exactly.
void expect_sound(const fs::path& pdf, int pages) {
  std::string output;
  EXPECT_EQ(test_support::run_command("qpdf --check " + quoted(pdf), &output), 0) << output;
  EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
  EXPECT_EQ(test_support::run_command("qpdf --show-npages " + quoted(pdf), &output), 0);
  EXPECT_EQ(output, std::to_string(pages) + "\n");
  EXPECT_EQ(pdf_layout::read_layout(test_support::read_file(pdf)).pages.size(), static_cast<size_t>(pages));
}

// Poppler renders every page to <prefix>-<n>.pgm (anti-aliased, as a
// viewer shows it); any message counts as a failure.
std::vector<fs::path> render_with_poppler(const fs::path& pdf, int resolution, int pages) {
  const fs::path prefix = pdf.parent_path() / (pdf.stem().string() + "-poppler");
  const std::string command =
      "pdftoppm -gray -r " + std::to_string(resolution) + " " + quoted(pdf) + " " + quoted(prefix);
  std::string messages;
  EXPECT_EQ(test_support::run_command(command, &messages), 0);
  EXPECT_EQ(messages, "") << pdf;
  std::vector<fs::path> images;
  for (int i = 1; i <= pages; ++i) images.push_back(prefix.string() + "-" + std::to_string(i) + ".pgm");
  return images;
}

fs::path render_with_ghostscript(const fs::path& pdf, int resolution) {
  fs::path output = pdf;
  output.replace_extension(".gs.pgm");
  const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -dGraphicsAlphaBits=4 -sDEVICE=pgmraw -r" +
                              std::to_string(resolution) + " -sOutputFile=" + quoted(output) + " " + quoted(pdf);
  std::string messages;
  EXPECT_EQ(test_support::run_command(command, &messages), 0);
  EXPECT_EQ(messages, "") << pdf;
  return output;
}

double iou(const fs::path& rendered, const fs::path& reference) {
  std::string diagnostics;
  const double value = test_support::black_pixel_iou(rendered, reference, &diagnostics);
  EXPECT_GE(value, 0) << diagnostics;
  return value;
}

// 234 x 162 pixels on the default 612 x 792 page: the usable 468 x 648
// points give the factor min(468 / 234, 648 / 162) = 2, so the drawing is
// 468 x 324 points, 72 from the left and (792 - 324) / 2 = 234 from the
// bottom.
OutputDimensions fitted_to_default_paper() {
  OutputDimensions dimensions = raster_frame_dimensions(234, 162);
  dimensions.width = dimensions.placement.bb_size[0] = 468;
  dimensions.height = dimensions.placement.bb_size[1] = 324;
  dimensions.placement.x_dir[0] = dimensions.placement.y_dir[1] = 2;
  dimensions.placement.axis_scale_x = dimensions.placement.axis_scale_y = 2;
  dimensions.margin_left = 72;
  dimensions.margin_bottom = 234;
  dimensions.margin_right = dimensions.margin_top = kNotGiven;
  return dimensions;
}

// The default page at 36 dpi, one pixel per raster pixel: the drawing's
// lower left corner at (36, 117).
TestBitmap default_page_with(const TestBitmap& raster) {
  TestBitmap page(306, 396);
  for (int y = 0; y < raster.height(); ++y)
    for (int x = 0; x < raster.width(); ++x) page.set(36 + x, 117 + y, raster.get(x, y));
  return page;
}

class PdfRender : public testing::Test {
 protected:
  // One document from the registry entry `name`, one page per list.
  fs::path write_document(const std::string& file, const char* name, const std::vector<PathList>& lists,
                          const std::vector<OutputDimensions>& dimensions) {
    const WriterEntry* entry = nullptr;
    EXPECT_EQ(lookup_writer(name, &entry), 0);
    const fs::path path = dir / file;
    test_support::FilePtr out = test_support::open_file(path, "wb");
    EXPECT_EQ(entry->init(out.get()), 0);
    for (size_t i = 0; i < lists.size(); ++i) EXPECT_EQ(entry->page(out.get(), lists[i], dimensions[i]), 0);
    EXPECT_EQ(entry->term(out.get()), 0);
    return path;
  }

  hand_built::SettingsScope settings;
  test_support::TempDir dir;
};

TEST_F(PdfRender, DrawingSizedPageShowsTheTracedRaster) {
  const TestBitmap raster = test_support::make_line_art(300, 240);
  raster.write_pbm(dir / "raster.pbm");
  const TracedLayer layer = test_support::trace(raster);
  for (const int opaque : {0, 1}) {
    SCOPED_TRACE(opaque ? "opaque" : "holes left open");
    render_settings.opaque_mode = opaque;
    const std::string file = opaque ? "opaque.pdf" : "plain.pdf";
    const fs::path pdf = write_document(file, "pdf", {layer.paths()}, {raster_frame_dimensions(300, 240)});
    expect_sound(pdf, 1);
    EXPECT_GT(iou(render_with_poppler(pdf, 72, 1)[0], dir / "raster.pbm"), 0.97);
    EXPECT_GT(iou(render_with_ghostscript(pdf, 72), dir / "raster.pbm"), 0.97);
  }
}

TEST_F(PdfRender, TurnedDrawingStaysOnItsPage) {
  const TestBitmap raster = test_support::make_line_art(360, 240);
  TestBitmap turned(240, 360);  // a quarter turn counter-clockwise
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 360; ++x) turned.set(239 - y, x, raster.get(x, y));
  turned.write_pbm(dir / "turned.pbm");
  const TracedLayer layer = test_support::trace(raster);

  OutputDimensions dimensions = raster_frame_dimensions(360, 240);
  dimensions.placement.bb_size[0] = 240;
  dimensions.placement.bb_size[1] = 360;
  dimensions.placement.origin[0] = 240;
  dimensions.placement.x_dir[0] = 0;
  dimensions.placement.x_dir[1] = 1;
  dimensions.placement.y_dir[0] = -1;
  dimensions.placement.y_dir[1] = 0;
  const fs::path pdf = write_document("turned.pdf", "pdf", {layer.paths()}, {dimensions});
  expect_sound(pdf, 1);
  EXPECT_GT(iou(render_with_poppler(pdf, 72, 1)[0], dir / "turned.pbm"), 0.97);
}

TEST_F(PdfRender, SeveralRastersMakeOneDocument) {
  // Drawing-sized pages of three different rasters, each page its own size.
  const std::vector<TestBitmap> rasters = {test_support::make_line_art(300, 240),
                                           test_support::make_line_art(340, 260),
                                           test_support::make_line_art(260, 380)};
  std::vector<TracedLayer> layers;
  std::vector<PathList> lists;
  std::vector<OutputDimensions> sizes;
  for (size_t i = 0; i < rasters.size(); ++i) {
    rasters[i].write_pbm(dir / ("raster" + std::to_string(i) + ".pbm"));
    layers.push_back(test_support::trace(rasters[i]));
    lists.push_back(layers.back().paths());
    sizes.push_back(raster_frame_dimensions(rasters[i].width(), rasters[i].height()));
  }
  const fs::path pdf = write_document("three.pdf", "pdf", lists, sizes);
  expect_sound(pdf, 3);
  const std::vector<fs::path> pages = render_with_poppler(pdf, 72, 3);
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_GT(iou(pages[i], dir / ("raster" + std::to_string(i) + ".pbm")), 0.97) << "page " << i + 1;
  }

  // Three pages on the paper, each with the fitted drawing where the
  // fitting puts it.
  const TestBitmap raster = test_support::make_line_art(234, 162);
  default_page_with(raster).write_pbm(dir / "page.pbm");
  const TracedLayer layer = test_support::trace(raster);
  const OutputDimensions fitted = fitted_to_default_paper();
  const fs::path paper = write_document("paper.pdf", "pdfpage", {layer.paths(), layer.paths(), layer.paths()},
                                        {fitted, fitted, fitted});
  expect_sound(paper, 3);
  for (const fs::path& page : render_with_poppler(paper, 36, 3)) EXPECT_GT(iou(page, dir / "page.pbm"), 0.97) << page;
}

}  // namespace
