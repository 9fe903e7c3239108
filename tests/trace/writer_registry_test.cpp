/*
 * Checks lookup_writer and the writer_registry array it searches. A lookup returns 0 for an exact
 * name, which wins over longer names it begins ("pdf" against "pdfpage"), or for a prefix of just
 * one name. It returns 2 for a prefix of several names, the empty string included, and 1 for no
 * match, compared case-sensitively. The registry lists eleven entries in a fixed order, each with
 * a page operation, and ends with one whose name is null.
 */
#include "trace/writer_registry.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct LookupCase {
  const char* requested;
  int code;
  const char* found;  // name of the entry delivered, or null
};

class LookupWriter : public testing::TestWithParam<LookupCase> {};

TEST_P(LookupWriter, FindsExactNamesAndUniquePrefixes) {
  const LookupCase& c = GetParam();
  // The entry starts non-null, so a failed lookup that wrote anything would show.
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

INSTANTIATE_TEST_SUITE_P(Registry, LookupWriter,
                         testing::Values(LookupCase{"pdf", 0, "pdf"}, LookupCase{"ps", 0, "ps"},
                                         LookupCase{"post", 0, "postscript"}, LookupCase{"x", 0, "xfig"},
                                         LookupCase{"gimp", 0, "gimppath"}, LookupCase{"svg", 0, "svg"},
                                         LookupCase{"p", 2, nullptr}, LookupCase{"g", 2, nullptr},
                                         LookupCase{"", 2, nullptr}, LookupCase{"SVG", 1, nullptr},
                                         LookupCase{"svgz", 1, nullptr}));

TEST(WriterRegistry, ListsElevenEntriesWithTheirFlags) {
  struct Flags {
    const char* name;
    const char* extension;
    int fixed_page, pixel_based, multi_page;
  };
  const Flags expected[] = {
      {"eps", ".eps", 0, 0, 0},     {"postscript", ".ps", 1, 0, 1}, {"ps", ".ps", 1, 0, 1},
      {"pdf", ".pdf", 0, 0, 1},     {"pdfpage", ".pdf", 1, 0, 1},   {"svg", ".svg", 0, 0, 0},
      {"dxf", ".dxf", 0, 1, 0},     {"geojson", ".json", 0, 1, 0},  {"pgm", ".pgm", 0, 1, 1},
      {"gimppath", ".svg", 0, 1, 0}, {"xfig", ".fig", 1, 0, 0},
  };
  int i = 0;
  for (const Flags& f : expected) {
    const WriterEntry& e = writer_registry[i++];
    EXPECT_STREQ(e.name, f.name);
    EXPECT_STREQ(e.extension, f.extension);
    EXPECT_EQ(e.fixed_page, f.fixed_page) << f.name;
    EXPECT_EQ(e.pixel_based, f.pixel_based) << f.name;
    EXPECT_EQ(e.multi_page, f.multi_page) << f.name;
    EXPECT_NE(e.page, nullptr) << f.name;
  }
  EXPECT_EQ(writer_registry[i].name, nullptr);
}

}  // namespace
