// Black-and-white output of every writer, fixed to the byte: each registry
// entry writes a traced drawing under a few settings, and the digest of the
// file must stay what it was before the writers learnt to draw colour
// layers. A change here changes every black-and-white file users get.
#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "hand_built_paths.h"
#include "support/test_support.h"
#include "trace/layer_table.h"
#include "trace/output_geometry.h"
#include "trace/render_settings.h"
#include "writers/output_channel.h"
#include "writers/writer_registry.h"

namespace {

// FNV-1a, 64 bits: stable on every platform, unlike std::hash.
std::string digest(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

enum class Variant { defaults, opaque, long_operators_clear, scaled_hierarchical };

void apply(Variant variant) {
  switch (variant) {
    case Variant::defaults:
      break;
    case Variant::opaque:
      render_settings.opaque_mode = 1;
      break;
    case Variant::long_operators_clear:
      render_settings.ps_long_operators = 1;
      render_settings.compress_output = 0;
      break;
    case Variant::scaled_hierarchical:
      render_settings.output_scale = 3;
      render_settings.grouping_mode = 2;
      render_settings.rotation = 30;
      break;
  }
}

// One file as a conversion writes it: init, one page per traced raster (two
// for the writers that take several), term.
std::string write_file(const WriterEntry& entry, Variant variant, const TracedLayer& layer) {
  hand_built::SettingsScope scope;
  discard_filtered_section();
  render_settings.writer = &entry;
  apply(variant);
  OutputDimensions dimensions;
  dimensions.pixel_width = 120;
  dimensions.pixel_height = 90;
  compute_output_dimensions(dimensions, layer.paths());
  hand_built::MemoryStream out;
  if (entry.init) {
    EXPECT_EQ(entry.init(out.get()), 0);
  }
  for (int page = 0; page < (entry.multi_page ? 2 : 1); ++page) {
    EXPECT_EQ(entry.page(out.get(), layer.paths(), dimensions), 0);
  }
  if (entry.term) {
    EXPECT_EQ(entry.term(out.get()), 0);
  }
  return out.text();
}

struct Golden {
  const char* writer;
  Variant variant;
  const char* digest;
};

// Recorded from the writers as they stood before colour layers reached
// pdf, pdfpage, ps, geojson, xfig and pgm.
const Golden kGolden[] = {
    {"eps", Variant::defaults, "9279a312a4e2c129"},
    {"eps", Variant::opaque, "8fadac04418e4461"},
    {"eps", Variant::long_operators_clear, "e03b01befce8c415"},
    {"eps", Variant::scaled_hierarchical, "e1145f21b5c8eeab"},
    {"postscript", Variant::defaults, "4cd8daa96be94947"},
    {"ps", Variant::opaque, "71fe82b6550e680f"},
    {"ps", Variant::long_operators_clear, "19afabff5f88faa2"},
    {"ps", Variant::scaled_hierarchical, "9252add8f29fffaf"},
    {"pdf", Variant::defaults, "e4fd6c4d04acbe60"},
    {"pdf", Variant::opaque, "d9082a44630a9644"},
    {"pdf", Variant::scaled_hierarchical, "bfd5161e2b962725"},
    {"pdfpage", Variant::defaults, "406c531fabd9c8ee"},
    {"pdfpage", Variant::opaque, "7cec2fdb457e5a0c"},
    {"svg", Variant::defaults, "8a5f03515415adf2"},
    {"svg", Variant::opaque, "14593f9a2e4c5366"},
    {"svg", Variant::scaled_hierarchical, "faeafdd85d1e1e77"},
    {"dxf", Variant::defaults, "dcbee87703c7a379"},
    {"dxf", Variant::scaled_hierarchical, "6ed861da376629fb"},
    {"geojson", Variant::defaults, "99edec4aacc74968"},
    {"geojson", Variant::scaled_hierarchical, "5f31907598031559"},
    {"pgm", Variant::defaults, "6b81f99ebc70f791"},
    {"pgm", Variant::scaled_hierarchical, "77bd4e75b2445c4d"},
    {"gimppath", Variant::defaults, "7cbc471dcff08a3a"},
    {"xfig", Variant::defaults, "a035d4588faa9b3e"},
    {"xfig", Variant::scaled_hierarchical, "7d58335b89791557"},
};

TEST(BlackAndWhiteGolden, EveryWriterKeepsItsBytes) {
  const TracedLayer layer = test_support::trace(test_support::make_line_art(120, 90));
  for (const Golden& golden : kGolden) {
    const WriterEntry* entry = nullptr;
    ASSERT_EQ(lookup_writer(golden.writer, &entry), 0);
    const std::string text = write_file(*entry, golden.variant, layer);
    EXPECT_GT(text.size(), 100u);
    EXPECT_EQ(digest(text), golden.digest) << golden.writer << " variant " << static_cast<int>(golden.variant);
  }
}

}  // namespace
