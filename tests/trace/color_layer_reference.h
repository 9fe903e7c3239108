// The colour-layer run as plainly as it can be written: one pass per palette
// index 0 to 254, each rewinding the stream, decoding the whole raster with
// the index-selecting reader and tracing the bitmap on the calling thread.
// The run of the converter must write the same bytes with every writer.
#pragma once

#include <cstdio>

#include "trace/tracing_run.h"
#include "trace/writer_entry.h"

TracingOutcome run_color_layers_reference(FILE* out, FILE* in, const WriterEntry& writer);
