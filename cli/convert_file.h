// One input image to its output, as a worker process does it.
#pragma once

#include <cstdio>
#include <string>

#include "cli/batch_inputs.h"
#include "cli/options.h"

struct ConvertResult {
  std::string output;  // the file written ("-" for standard output), the first page's with page files
  int pages = 0;
  long paths = 0;
  int layers = 0;
};

// Converts one item. False with `error` saying why (the caller names the
// file). When it returns true, termination signals are held: the output is
// in place, and the process is expected to say so and end.
bool convert_file(const ConvertOptions& options, const BatchItem& item, ConvertResult* result, std::string* error);

// Copies the file `from` onto the end of `to` (a hand-off raster of one
// page onto the stream of every page). False with `error` set.
bool append_file(const std::string& from, FILE* to, std::string* error);
