// The shape of one writer registry entry and of the operations it names.
// Kept apart from the registry table so that the writers can be built
// without the table that lists them.
#pragma once

#include <cstdio>

struct PathList;
struct OutputDimensions;

using WriterStreamOperation = int (*)(FILE* out);
using WriterPageOperation = int (*)(FILE* out, const PathList& paths, const OutputDimensions& dimensions);

struct WriterEntry {
  const char* name;
  const char* extension;  // with the dot
  int fixed_page;         // placed on a paper_width x paper_height page
  int pixel_based;        // default unit is the pixel, otherwise the inch
  int multi_page;         // one file can hold several traced rasters
  WriterStreamOperation init;  // may be null
  WriterPageOperation page;
  WriterStreamOperation term;  // may be null
};
