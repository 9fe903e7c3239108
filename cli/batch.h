// Runs the conversions of a batch in worker processes, at most `jobs` at a
// time, and reports each failure as one line on stderr.
#pragma once

#include "cli/options.h"

// Returns the number of inputs that failed.
int run_batch(const ConvertOptions& options);
