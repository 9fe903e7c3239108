/*
 * Checks the writer registry from two sides: lookup_writer turning requested names into entries,
 * and the registry table itself. The parameterized cases fix the matching rules: an exact name
 * wins, a prefix that starts only one name is accepted, case matters, and codes 1 and 2 tell no
 * match apart from several matches. The second test walks the table in order against an expected
 * list and then checks the null-name entry that ends it.
 */
#include "writers/writer_registry.h"

#include <string>

#include <gtest/gtest.h>

#include "gis/gis_writers.h"
#include "writers/dxf_writer.h"
#include "writers/eps_writer.h"
#include "writers/geojson_writer.h"
#include "writers/pdf_writer.h"
#include "writers/pgm_writer.h"
#include "writers/ps_writer.h"
#include "writers/svg_writer.h"
#include "writers/xfig_writer.h"

namespace {

struct LookupCase {
  const char* requested;
  int code;
  const char* found;  // name of the entry delivered, or null
};

class LookupWriter : public testing::TestWithParam<LookupCase> {};

TEST_P(LookupWriter, FindsExactNamesAndUniquePrefixes) {
  const LookupCase& c = GetParam();
  // Starting the output at a real entry lets the test catch a failed lookup that writes to it,
  // including one that writes null.
  const WriterEntry* previous = &writer_registry[0];
  const WriterEntry* entry = previous;
  EXPECT_EQ(lookup_writer(c.requested, &entry), c.code);
  if (c.found) {
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(entry->name), c.found);
  } else {
    EXPECT_EQ(entry, previous) << "a failed lookup leaves the caller's entry alone";
  }
}

// "pdf" is also a prefix of "pdfpage" yet returns 0, so an exact name beats prefixes. "p", "g" and
// the empty string each start several names and give 2, while "SVG" and "svgz" start none and give
// 1.
INSTANTIATE_TEST_SUITE_P(Registry, LookupWriter,
                         testing::Values(LookupCase{"pdf", 0, "pdf"}, LookupCase{"ps", 0, "ps"},
                                         LookupCase{"post", 0, "postscript"}, LookupCase{"x", 0, "xfig"},
                                         LookupCase{"gimp", 0, "gimppath"}, LookupCase{"svg", 0, "svg"},
                                         LookupCase{"p", 2, nullptr}, LookupCase{"g", 2, nullptr},
                                         LookupCase{"", 2, nullptr}, LookupCase{"SVG", 1, nullptr},
                                         LookupCase{"svgz", 1, nullptr}, LookupCase{"gp", 0, "gpkg"},
                                         LookupCase{"f", 0, "fgb"}),
                         [](const testing::TestParamInfo<LookupCase>& info) {
                           // Test names may not be empty, so the empty request is named "empty".
                           return *info.param.requested ? std::string(info.param.requested) : std::string("empty");
                         });

// Compares each field, and the operations by function address, so a reordered, renamed or rewired
// entry fails here.
TEST(WriterRegistry, ListsTheEntriesWithTheirFlagsAndOperations) {
  const WriterEntry expected[] = {
      {"eps", ".eps", 0, 0, 0, nullptr, eps_page, nullptr},
      {"postscript", ".ps", 1, 0, 1, ps_init, ps_page, ps_term},
      {"ps", ".ps", 1, 0, 1, ps_init, ps_page, ps_term},
      {"pdf", ".pdf", 0, 0, 1, pdf_init, pdf_page, pdf_term},
      {"pdfpage", ".pdf", 1, 0, 1, pdf_init, pdf_fixed_page, pdf_term},
      {"svg", ".svg", 0, 0, 0, nullptr, svg_page, nullptr},
      {"dxf", ".dxf", 0, 1, 0, nullptr, dxf_page, nullptr},
      {"geojson", ".json", 0, 1, 0, nullptr, geojson_page, nullptr},
      {"pgm", ".pgm", 0, 1, 1, nullptr, pgm_page, nullptr},
      {"gimppath", ".svg", 0, 1, 0, nullptr, gimppath_page, nullptr},
      {"xfig", ".fig", 1, 0, 0, nullptr, xfig_page, nullptr},
      {"gpkg", ".gpkg", 0, 1, 0, nullptr, gpkg_page, nullptr},
      {"fgb", ".fgb", 0, 1, 0, nullptr, fgb_page, nullptr},
  };
  int i = 0;
  for (const WriterEntry& f : expected) {
    const WriterEntry& e = writer_registry[i++];
    EXPECT_STREQ(e.name, f.name);
    EXPECT_STREQ(e.extension, f.extension);
    EXPECT_EQ(e.fixed_page, f.fixed_page) << f.name;
    EXPECT_EQ(e.pixel_based, f.pixel_based) << f.name;
    EXPECT_EQ(e.multi_page, f.multi_page) << f.name;
    EXPECT_EQ(e.init, f.init) << f.name;
    EXPECT_EQ(e.page, f.page) << f.name;
    EXPECT_EQ(e.term, f.term) << f.name;
  }
  // After the loop i is one past the last expected entry, where the table must end in its null
  // name; an extra entry would fail here.
  EXPECT_EQ(writer_registry[i].name, nullptr);
}

}  // namespace
