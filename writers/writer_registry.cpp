/*
 * Holds the table of output writers and looks a writer up by name. Each entry gives a name, a file
 * suffix, three numeric fields and up to three functions. An exact name wins at once; otherwise a
 * prefix counts only if it begins exactly one entry's name.
 */
#include "writers/writer_registry.h"

#include <cstring>

#include "gis/gis_writers.h"
#include "writers/dxf_writer.h"
#include "writers/eps_writer.h"
#include "writers/geojson_writer.h"
#include "writers/pdf_writer.h"
#include "writers/pgm_writer.h"
#include "writers/ps_writer.h"
#include "writers/svg_writer.h"
#include "writers/xfig_writer.h"

// New entries go before the null-named marker, which ends the lookup loop; "postscript" and "ps"
// are aliases with identical fields.
const WriterEntry writer_registry[] = {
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
    {nullptr, nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
};

int lookup_writer(const char* name, const WriterEntry** entry) {
  const size_t length = std::strlen(name);
  const WriterEntry* candidate = nullptr;
  int candidates = 0;
  for (const WriterEntry* e = writer_registry; e->name; ++e) {
    if (std::strcmp(e->name, name) == 0) {
      *entry = e;
      return 0;
    }
    // A prefix counts as a candidate; the exact-name rule above lets "pdf"
    // and "ps" win over the longer names they begin.
    if (std::strncmp(e->name, name, length) == 0) {
      candidate = e;
      ++candidates;
    }
  }
  // For example, "po" begins only "postscript" and finds it, while "p" or "g" begins several names
  // and gives 2. An empty name matches every entry, so it also gives 2.
  if (candidates == 1) {
    *entry = candidate;
    return 0;
  }
  return candidates == 0 ? 1 : 2;
}
