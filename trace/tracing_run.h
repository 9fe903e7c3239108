// The black-and-white tracing run: reads rasters one after another from the
// prepared raster stream, traces each and hands it to the writer's page
// operation (one page, or one per raster for a multi-page writer).
#pragma once

#include <cstdio>
#include <string>

#include "trace/writer_entry.h"

// How a run ended. The run itself shows nothing; the front ends decide
// what a run without pages means.
struct TracingOutcome {
  int pages = 0;           // pages the writer accepted
  long paths = 0;          // outlines on those pages
  int layers = 0;          // colour layers with outlines on those pages
  bool failed = false;     // tracing or the writer's page operation failed
  std::string reason;      // why no (further) page was written, when it matters
};

// Writes one page of `head_list` (the layer table holding the rest) with
// the output dimensions worked out from the outlines: one page, or the
// writer's failure and its reason.
TracingOutcome write_one_page(FILE* out, const WriterEntry& writer, const PathList& head_list,
                              OutputDimensions dimensions);

// Adds one page's outcome to the outcome of a run of several; false when
// the run ends there (the page failed or was not written).
bool add_page(TracingOutcome* run, const TracingOutcome& page);

// Reads trace_params, black_level and invert_input from the render settings.
TracingOutcome run_tracing(FILE* out, FILE* in, const WriterEntry& writer);
